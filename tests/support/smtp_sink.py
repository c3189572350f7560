"""A real SMTP server for tests: aiosmtpd on a loopback port, writing each
message it accepts into a folder.

  smtp_sink.py --port N --folder DIR [--reject ADDRESS]... [--rcpt-reply ADDRESS=REPLY]...
               [--mail-reply REPLY] [--data-reply REPLY] [--stall-data SECONDS]
               [--login USER:PASSWORD] [--idle-timeout SECONDS]
               [--tls starttls|implicit --certificate PEM --key PEM]

For the n-th accepted message (n from 1) it writes DIR/n.eml (the message
bytes as received, dot-escaping undone), then DIR/n.envelope (the name the
client gave in EHLO on the first line, the MAIL FROM address on the
second, then one RCPT TO address a line) and, before it, DIR/n.session
(the number of the connection the message came over, counted from 1 in
the order connections first brought a message, then the user the client logged in as, or an
empty line), each made complete before its name appears.  A recipient named with --reject gets
"550 5.1.1 No such user", one named with --rcpt-reply gets REPLY (for
example "451 4.3.0 Try again later"); --mail-reply answers every MAIL FROM
and --data-reply every message's data with REPLY; --stall-data makes the server wait that long
before it answers the message's data (writing DIR/stalling when it begins);
--idle-timeout closes a connection idle that long (aiosmtpd's time-out);
--login requires AUTH with that user and password (over plain text unless
--tls is given: tests only).  A login that fails is answered "535" and the
session goes on (the authenticator says handled=False, so that aiosmtpd
answers instead of leaving the client waiting).  --tls starttls offers
STARTTLS and requires it before AUTH and MAIL; --tls implicit speaks TLS
from the first byte (as on port 465); both with the given certificate and
key.  Prints "ready" on standard output once it accepts connections, and
stops on SIGTERM or SIGINT.
"""

import argparse
import asyncio
import logging
import os
import signal
import ssl
import threading
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult


class Sink:
    def __init__(self, folder, rcpt_replies, mail_reply, data_reply, stall_seconds):
        self.folder = folder
        self.rcpt_replies = rcpt_replies
        self.mail_reply = mail_reply
        self.data_reply = data_reply
        self.stall_seconds = stall_seconds
        self.count = 0
        # The client's address and port, for each connection, in order.
        self.connections = {}

    def connection_of(self, session):
        return self.connections.setdefault(session.peer, len(self.connections) + 1)

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.mail_reply:
            return self.mail_reply
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        reply = self.rcpt_replies.get(address.lower())
        if reply:
            return reply
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if self.stall_seconds:
            write_whole(os.path.join(self.folder, "stalling"), b"")
            await asyncio.sleep(self.stall_seconds)
        if self.data_reply:
            return self.data_reply
        self.count += 1
        base = os.path.join(self.folder, str(self.count))
        envelope_text = "\n".join([session.host_name or "", envelope.mail_from] + list(envelope.rcpt_tos)) + "\n"
        login = session.login_data.decode("utf-8", "replace") if session.login_data else ""
        session_text = "%d\n%s\n" % (self.connection_of(session), login)
        write_whole(base + ".eml", envelope.original_content)
        write_whole(base + ".session", session_text.encode("utf-8"))
        write_whole(base + ".envelope", envelope_text.encode("utf-8"))
        return "250 Message accepted for delivery"


def write_whole(path, data):
    temporary = path + ".part"
    with open(temporary, "wb") as out:
        out.write(data)
    os.rename(temporary, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--folder", required=True)
    parser.add_argument("--reject", action="append", default=[])
    parser.add_argument("--rcpt-reply", action="append", default=[])
    parser.add_argument("--mail-reply", default="")
    parser.add_argument("--data-reply", default="")
    parser.add_argument("--stall-data", type=float, default=0)
    parser.add_argument("--login", default="")
    parser.add_argument("--idle-timeout", type=float, default=0)
    parser.add_argument("--tls", choices=["starttls", "implicit"])
    parser.add_argument("--certificate")
    parser.add_argument("--key")
    options = parser.parse_args()

    # Plain-text AUTH is what the tests want; aiosmtpd's warnings about it
    # would only clutter the test output.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.ERROR)
    extra = {}
    if options.idle_timeout:
        extra["timeout"] = options.idle_timeout
    if options.login:
        user, _, password = options.login.partition(":")

        def authenticate(server, session, envelope, mechanism, auth_data):
            ok = auth_data.login.decode() == user and auth_data.password.decode() == password
            return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)

        # With STARTTLS, AUTH waits for it; with TLS from the first byte the
        # session is protected already (aiosmtpd only knows of STARTTLS).
        extra.update({"authenticator": authenticate, "auth_require_tls": options.tls == "starttls",
                 "auth_required": True})
    if options.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(options.certificate, options.key)
        if options.tls == "starttls":
            extra.update({"tls_context": context, "require_starttls": True})
        else:
            extra["ssl_context"] = context

    rcpt_replies = {address.lower(): "550 5.1.1 No such user" for address in options.reject}
    for given in options.rcpt_reply:
        address, _, reply = given.partition("=")
        rcpt_replies[address.lower()] = reply
    sink = Sink(options.folder, rcpt_replies, options.mail_reply, options.data_reply, options.stall_data)
    controller = Controller(sink, hostname="127.0.0.1", port=options.port, **extra)
    controller.start()
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    print("ready", flush=True)
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
