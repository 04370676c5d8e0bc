"""pyftpdlib server for the Kestrix loopback tests.

Listens on a port of 127.0.0.1 that the kernel picks and prints "READY <port>"
once the socket accepts connections. One user with all rights on the root,
and anonymous access that is read-only except for the root's "pub" folder.
Stops on SIGTERM; exits with 77 when pyftpdlib is missing.
"""
import argparse
import logging
import signal
import sys
import warnings

try:
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError:
    # The fixture reports this exit code as "not installed" and skips.
    sys.exit(77)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--pasv-min", type=int, required=True)
    parser.add_argument("--pasv-max", type=int, required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    logging.basicConfig(filename=args.log, level=logging.INFO,
                        format="%(asctime)s %(message)s")

    # Anonymous writes to "pub" are what the tests want.
    warnings.filterwarnings("ignore", "write permissions assigned to anonymous user")
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
    authorizer.add_anonymous(args.root, perm="elr")
    authorizer.override_perm("anonymous", args.root + "/pub", perm="elradfmw", recursive=True)

    handler = FTPHandler
    handler.authorizer = authorizer
    handler.banner = "pyftpdlib test server ready."
    handler.passive_ports = range(args.pasv_min, args.pasv_max + 1)
    handler.masquerade_address = None
    handler.permit_foreign_addresses = False
    handler.use_gmt_times = True
    handler.timeout = 600
    # Login retry tests should not wait 3 s for every refused password.
    handler.auth_failed_timeout = 0.1
    handler.dtp_handler.timeout = 600

    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 512
    server.max_cons_per_ip = 512

    # SystemExit ends serve_forever, which then closes every connection.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    print("READY %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
