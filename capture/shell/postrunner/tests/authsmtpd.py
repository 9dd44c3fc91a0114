# An SMTP server for the tests that needs a log-on: STARTTLS on the given certificate, one
# account (user, password), messages stored in a mail folder. Runs until terminated.
import argparse
import signal
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--mailbox", required=True)
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
args = parser.parse_args()


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login == args.user.encode()
          and auth_data.password == args.password.encode())
    return AuthResult(success=ok, handled=False)


kwargs = dict(authenticator=authenticator, auth_require_tls=True, require_starttls=bool(args.cert))
if args.cert:
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(args.cert, args.key)
    kwargs["tls_context"] = context
else:
    # Without TLS a log-on would cross the network in clear; the server still offers AUTH so a
    # client that would send the password anyway is caught.
    kwargs["auth_require_tls"] = False

controller = Controller(Mailbox(args.mailbox), hostname="127.0.0.1", port=args.port, **kwargs)
controller.start()
done = threading.Event()
signal.signal(signal.SIGTERM, lambda *_: done.set())
done.wait()
controller.stop()
