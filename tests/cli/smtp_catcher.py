#!/usr/bin/python3
"""An SMTP server on loopback that keeps every mail it is given, for the tests of mailed reports.

smtp_catcher.py FOLDER [--no-starttls]

Makes a self-signed certificate for 127.0.0.1 in FOLDER (cert.pem), listens on a free port of
127.0.0.1 with STARTTLS required before any login or mail (unless --no-starttls, where it offers
no STARTTLS at all), accepts the login "reporter" / "s3cret·ñ" and refuses any other, and writes
each mail it accepts as FOLDER/mail-N.json: the envelope, whether it came over TLS, the login,
the decoded headers, the text and each attachment (saved beside it, its file named in the JSON).
Prints "ready PORT" once it listens; runs until SIGTERM.
"""

import base64
import email
import logging
import email.policy
import json
import os
import re
import signal
import socket
import ssl
import subprocess
import sys
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

USER = b"reporter"
PASSWORD = "s3cret·ñ".encode()


def subjectAsSent(content):
    """The Subject header as its lines came on the wire, each ended with CR LF."""
    lines = []
    inside = False
    for line in content.split(b"\r\n\r\n", 1)[0].split(b"\r\n"):
        if line.lower().startswith(b"subject:"):
            inside = True
        elif not line[:1] in (b" ", b"\t"):
            inside = False
        if inside:
            lines.append(line.decode("latin-1") + "\r\n")
    return "".join(lines)


def wordsAreWholeUtf8(header):
    """Whether the text of each RFC 2047 "B" encoded word in `header` is UTF-8 on its own."""
    for word in re.findall(r"=\?UTF-8\?B\?([A-Za-z0-9+/=]*)\?=", header):
        try:
            base64.b64decode(word).decode("utf-8")
        except (ValueError, UnicodeDecodeError):
            return False
    return True


class Keeper:
    def __init__(self, folder):
        self.folder = folder
        self.count = 0

    async def handle_DATA(self, server, session, envelope):
        self.count += 1
        message = email.message_from_bytes(envelope.original_content, policy=email.policy.default)
        kept = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": session.ssl is not None,
            "login": session.auth_data.login.decode() if session.authenticated else None,
            "from": str(message["From"]),
            "to": str(message["To"]),
            "subject": str(message["Subject"]),
            "subject_as_sent": subjectAsSent(envelope.original_content),
            "subject_words_whole": wordsAreWholeUtf8(subjectAsSent(envelope.original_content)),
            "text": "",
            "attachments": [],
        }
        for part in message.walk():
            if part.is_multipart():
                continue
            name = part.get_filename()
            if name is None:
                kept["text"] += part.get_content()
                continue
            saved = os.path.join(self.folder, "mail-%d-%s" % (self.count, os.path.basename(name)))
            with open(saved, "wb") as out:
                out.write(part.get_payload(decode=True))
            kept["attachments"].append(
                {"filename": name, "content_type": part.get_content_type(), "file": saved})
        path = os.path.join(self.folder, "mail-%d.json" % self.count)
        with open(path + ".part", "w", encoding="utf-8") as out:
            json.dump(kept, out, ensure_ascii=False)
        os.rename(path + ".part", path)
        return "250 OK"


def authenticate(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and \
        auth_data.password == PASSWORD
    return AuthResult(success=ok, handled=False, auth_data=auth_data if ok else None)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    folder = sys.argv[1]
    # A refused handshake or login is what some tests ask for: not worth a traceback.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    starttls = "--no-starttls" not in sys.argv[2:]
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", cert], check=True, capture_output=True)
    options = {"authenticator": authenticate, "auth_require_tls": True}
    if starttls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(cert, key)
        options.update(tls_context=context, require_starttls=True)
    port = free_port()
    controller = Controller(Keeper(folder), hostname="127.0.0.1", port=port,
                            server_kwargs=options)
    controller.start()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    print("ready %d" % port, flush=True)
    done.wait()
    controller.stop()


if __name__ == "__main__":
    main()
