// The component's real kind of client: a script host creates it by ProgID, sets two
// form fields, uploads a picture and prints the server's reply.
// Usage: cscript //nologo script_host_test.js <host> <port> <picture>
var args = WScript.Arguments;
var lu = new ActiveXObject("Lumora.LU");
lu.SetValue("user", "someone");
lu.SetValue("note", "from the script host");
WScript.Echo(lu.ImageUp(args(0), args(1), "/upload/echo-parts", args(2), "pic"));
