"""A TLS server on 127.0.0.1 for the updater tests.

Usage: tls_server.py CERT KEY [REDIRECT]. Prints its port, then one line per
refused handshake ("handshake failed: ..."), and answers a completed handshake
with a release document, or, for a path under /redirect when REDIRECT is
given, with a 302 to REDIRECT.
"""
import socket
import ssl
import sys

context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1], sys.argv[2])
server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
server.bind(("127.0.0.1", 0))
server.listen(8)
print(server.getsockname()[1], flush=True)

redirect = sys.argv[3].encode() if len(sys.argv) > 3 else None
body = b'{"version":"1.3.0","url":"https://example.com/p.zip","signature":"c2ln"}'
while True:
    connection, _ = server.accept()
    try:
        tls = context.wrap_socket(connection, server_side=True)
    except (ssl.SSLError, OSError) as error:
        print("handshake failed:", error, flush=True)
        connection.close()
        continue
    try:
        request = tls.recv(65536)
        if redirect and request.split(b" ")[1].startswith(b"/redirect"):
            tls.sendall(b"HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"
                        % redirect)
            continue
        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                    b"Connection: close\r\n\r\n%s" % (len(body), body))
    except (ssl.SSLError, OSError):
        pass
    finally:
        tls.close()
