"""A second IMAP client for tests: looks into one folder of an account with
Python's imaplib (read-only, over TLS, checking the certificate against the
given CA) and prints one line per message:

  UID <TAB> FLAGS <TAB> SUBJECT

  imap_peek.py --port N --ca FILE --user USER --password PASSWORD --folder NAME

Exit status 0; 2 when the folder does not exist; 1 on any other failure
(the reason on standard error).
"""

import argparse
import email
import email.policy
import imaplib
import re
import ssl
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--folder", required=True)
    options = parser.parse_args()

    context = ssl.create_default_context(cafile=options.ca)
    with imaplib.IMAP4_SSL("localhost", options.port, ssl_context=context) as imap:
        imap.login(options.user, options.password)
        status, _ = imap.select('"' + options.folder + '"', readonly=True)
        if status != "OK":
            return 2
        status, data = imap.uid("FETCH", "1:*", "(UID FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])")
        if status != "OK":
            print("FETCH failed", file=sys.stderr)
            return 1
        for part in data:
            if not isinstance(part, tuple):
                continue
            head = part[0].decode("ascii", "replace")
            uid = re.search(r"UID (\d+)", head)
            flags = re.search(r"FLAGS \(([^)]*)\)", head)
            subject = email.message_from_bytes(part[1], policy=email.policy.default).get("Subject", "")
            print("%s\t%s\t%s" % (uid.group(1) if uid else "?", flags.group(1) if flags else "", subject))
    return 0


if __name__ == "__main__":
    sys.exit(main())
