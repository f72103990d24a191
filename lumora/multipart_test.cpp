/*
 * Pins the request texts byte for byte and checks how a path is cut down to the name that is sent.
 */
#include "lumora/multipart.h"

#include <gtest/gtest.h>

namespace lumora {
namespace {

TEST(Multipart, HeadTailAndHeadersAreTheFixedTexts) {
  EXPECT_EQ(BuildRequestHeaders(kBoundary),
            "Content-Type: multipart/form-data; boundary=---------------------------7b4a6d158c9\r\n"
            "User-Agent: RA_ZORIVUDUZOD\r\nConnection: close\r\n");
  EXPECT_EQ(BuildBodyTail(kBoundary), "\r\n-----------------------------7b4a6d158c9--\r\n");
  // The boundary has 38 characters; two dashes on either side and two CR LF pairs add 8.
  EXPECT_EQ(BuildBodyTail(kBoundary).size(), 46u);
  // The fields are given as b, a but expected as a, b, because the map sorts them by key.
  EXPECT_EQ(BuildBodyHead(kBoundary, "a.gif", {{"b", "2"}, {"a", "1"}}, "pic", "image/gif"),
            "-----------------------------7b4a6d158c9\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
            "-----------------------------7b4a6d158c9\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2\r\n"
            "-----------------------------7b4a6d158c9\r\n"
            "Content-Disposition: form-data; name=\"pic\"; filename=\"a.gif\"\r\nContent-Type: image/gif\r\n\r\n");
}

TEST(Multipart, FileNameIsTheLastPathComponent) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\Users\\someone\\Pictures\\a.jpg", "a.jpg"},
               {"/home/someone/a b.gif", "a b.gif"},
               {"mixed\\dir/x.bmp", "x.bmp"},
               {"plain.jpg", "plain.jpg"},
               {"ends\\", ""}};
  // The case that ends in a separator gives an empty name; the streamed path tells which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(UploadFileName(c.path), c.name) << c.path;
}

}  // namespace
}  // namespace lumora
