// The component's real kind of client: a script host creates it by ProgID, sets form
// fields, uploads a picture to several answers of the upload test server and prints
// each reply on lines of its own.
// Usage: cscript //nologo script_host_test.js <host> <port> <picture> <PNG named .jpg>
var args = WScript.Arguments;
var host = args(0), port = args(1), picture = args(2), png = args(3);
var lu = new ActiveXObject("Lumora.LU");
lu.SetValue("user", "someone");
lu.SetValue("note", "from the script host");
WScript.Echo(lu.ImageUp(host, port, "/upload/echo-parts", picture, "pic"));
WScript.Echo("cut: " + lu.ImageUp(host, port, "/upload/drop", picture, "pic"));
WScript.Echo("redirect: " + lu.ImageUp(host, port, "/upload/redirect", picture, "pic"));
WScript.Echo("nul: " + lu.ImageUp(host, port, "/upload/nul-reply", picture, "pic"));
// Run with the ANSI code page 936: the blank goes as %20, the "#" stays, 张 goes as D5 C5.
WScript.Echo(lu.ImageUp(host, port, "/upload/a b#\u5f20/echo-target", picture, "pic"));
// Read by its content: the PNG goes as a JPEG within 204,800 bytes.
WScript.Echo(new ActiveXObject("Lumora.LU").ImageUp(host, port, "/upload/digest-parts", png, "pic"));
var other = new ActiveXObject("Lumora.LU");
other.SetValue("k\0z", "v\0w");
WScript.Echo(other.ImageUp(host, port, "/upload/echo-parts\0/ok", picture, "pic"));
