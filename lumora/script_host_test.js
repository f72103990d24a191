// The component's real kind of client: a script host creates it by ProgID, sets form
// fields, uploads a picture to several answers of the upload test server and prints
// each reply on lines of its own.
// Usage: cscript //nologo script_host_test.js <host> <port> <picture>
var args = WScript.Arguments;
var host = args(0), port = args(1), picture = args(2);
var lu = new ActiveXObject("Lumora.LU");
lu.SetValue("user", "someone");
lu.SetValue("note", "from the script host");
WScript.Echo(lu.ImageUp(host, port, "/upload/echo-parts", picture, "pic"));
WScript.Echo("cut: " + lu.ImageUp(host, port, "/upload/drop", picture, "pic"));
WScript.Echo("redirect: " + lu.ImageUp(host, port, "/upload/redirect", picture, "pic"));
WScript.Echo("nul: " + lu.ImageUp(host, port, "/upload/nul-reply", picture, "pic"));
var other = new ActiveXObject("Lumora.LU");
other.SetValue("k\0z", "v\0w");
WScript.Echo(other.ImageUp(host, port, "/upload/echo-parts\0/ok", picture, "pic"));
