"""A local SMTP relay for the service's tests (Debian's python3-aiosmtpd).

Usage: /usr/bin/python3 smtp_sink.py FOLDER MODE [CERT KEY]
MODE is "plain", "starttls" (STARTTLS required before MAIL) or "tls" (implicit TLS); the TLS
modes serve CERT/KEY (PEM). Listens on a free loopback port and prints "port N" once it
accepts connections. Accepts AUTH with user "relay" and the password in the environment
variable SINK_PASSWORD. Each message is written to FOLDER as NNNNNN.eml (written aside, then
renamed), prefixed with "X-Sink-Rcpt:", "X-Sink-Login:" and "X-Sink-Tls:" lines.
"""
import asyncio
import os
import socket
import ssl
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


class Handler:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        final = os.path.join(self.folder, "%06d.eml" % self.count)
        temp = final + ".tmp"
        login = session.auth_data.login.decode() if isinstance(session.auth_data, LoginPassword) else ""
        encrypted = session.ssl is not None or server.transport.get_extra_info("ssl_object") is not None
        tls = "yes" if encrypted else "no"
        with open(temp, "wb") as f:
            f.write(("X-Sink-Rcpt: %s\r\n" % ",".join(envelope.rcpt_tos)).encode())
            f.write(("X-Sink-Login: %s\r\n" % login).encode())
            f.write(("X-Sink-Tls: %s\r\n" % tls).encode())
            f.write(envelope.original_content or envelope.content)
        os.rename(temp, final)
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword) and auth_data.login == b"relay"
          and auth_data.password == os.environ.get("SINK_PASSWORD", "").encode())
    return AuthResult(success=ok, auth_data=auth_data)


async def main():
    folder, mode = sys.argv[1], sys.argv[2]
    context = None
    if mode != "plain":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(sys.argv[3], sys.argv[4])
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    handler = Handler(folder)

    def protocol():
        if mode == "starttls":
            return SMTP(handler, authenticator=authenticator, tls_context=context, require_starttls=True)
        # Implicit TLS: the whole connection is encrypted, which aiosmtpd's own check does not see.
        return SMTP(handler, authenticator=authenticator, auth_require_tls=False)

    loop = asyncio.get_running_loop()
    server = await loop.create_server(protocol, sock=sock, ssl=context if mode == "tls" else None)
    print("port %d" % sock.getsockname()[1], flush=True)
    await server.serve_forever()


asyncio.run(main())
