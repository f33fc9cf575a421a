"""A TLS server on 127.0.0.1 for the updater tests.

Usage: tls_server.py CERT KEY. Prints its port, then one line per refused
handshake ("handshake failed: ..."), and answers a completed handshake with a
release document.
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
        tls.recv(65536)
        tls.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n"
                    b"Connection: close\r\n\r\n%s" % (len(body), body))
    except (ssl.SSLError, OSError):
        pass
    finally:
        tls.close()
