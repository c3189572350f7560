#!/usr/bin/python3
"""How fast `quellbox run` screens a Maildir or an IMAP Inbox, and how much
memory it takes.

  bench/screening_bench.py [--sizes 1000,10000] [--imap [--fsync]] [--keep] BUILD/app/quellbox

For each size N it makes a fresh HOME in a temporary folder with a Maildir
of N unread messages (with --imap: an IMAP account on a Dovecot of its own,
configured as the tests configure it from tests/support/dovecot.conf.in,
reached over TLS on a loopback port, whose INBOX holds the N messages) and
lists of 10,000 entries each, starts a local SMTP server
(tests/support/smtp_sink.py, aiosmtpd), registers and sets up the add-in,
and times (Dovecot with mail_fsync = never unless --fsync is given):

  first run     a realistic mix: 80% from unknown senders (challenged),
                10% from white-listed senders, 5% from black-listed
                domains, 5% delivery reports (half of them for returned
                challenges, half for other mail);
  second run    the same Inbox again, now screened (2.5 s later, once the
                files the first run changed have settled);
  all screened  an Inbox of N messages that were all screened before
                (white-listed senders, kept by a first run): the run only
                recognises them.

It prints messages per second (the run's messages over its wall time),
the peak resident memory of the quellbox process (from wait4), the share
of the run spent in SMTP exchanges (as the run's summary reports it), the
wall time per screened message outside SMTP, and the CPU time of the
quellbox process itself per screened message (the whole run's when none
was).  Run it with Debian's /usr/bin/python3, which has aiosmtpd; --imap
needs dovecot-imapd and openssl.
"""

import argparse
import os
import pwd
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SINK = os.path.join(HERE, "..", "tests", "support", "smtp_sink.py")
DOVECOT_CONF = os.path.join(HERE, "..", "tests", "support", "dovecot.conf.in")
# What Dovecot 2.3 announces after login (as tests/support/dovecot.cpp).
CAPABILITIES = (
    "IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE SORT SORT=DISPLAY THREAD=REFERENCES THREAD=REFS "
    "THREAD=ORDEREDSUBJECT MULTIAPPEND URL-PARTIAL CATENATE UNSELECT CHILDREN NAMESPACE UIDPLUS LIST-EXTENDED "
    "I18NLEVEL=1 CONDSTORE QRESYNC ESEARCH ESORT SEARCHRES WITHIN CONTEXT=SEARCH LIST-STATUS BINARY MOVE "
    "SNIPPET=FUZZY PREVIEW=FUZZY PREVIEW STATUS=SIZE SAVEDATE LITERAL+ NOTIFY SPECIAL-USE")
LIST_ENTRIES = 10_000
GNU_TIME = "/usr/bin/time"

BODY = (
    "Hello,\n\n"
    "following up on our conversation last week, I have put together the notes\n"
    "from the meeting and the open questions. Could you have a look before\n"
    "Thursday? The figures for the second quarter are in the attached sheet,\n"
    "and the draft of the proposal is below.\n\n"
) * 4 + "Best regards,\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def mail(number, sender, subject, when):
    return (
        f"Return-Path: <{sender}>\n"
        f"Received: from mail.example.net (mail.example.net [198.51.100.{number % 250}])\n"
        f"\tby mx.example.com (Postfix) with ESMTPS id {number:010X}\n"
        f"\tfor <me@example.com>; {when}\n"
        f"From: Sender {number} <{sender}>\n"
        "To: Jane Doe <me@example.com>\n"
        f"Subject: {subject}\n"
        f"Date: {when}\n"
        f"Message-ID: <{number}.bench@example.net>\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/alternative; boundary=\"b\"\n\n"
        "--b\nContent-Type: text/plain; charset=utf-8\n\n" + BODY +
        "--b\nContent-Type: text/html; charset=utf-8\n\n<p>" + BODY.replace("\n\n", "</p><p>") + "</p>\n--b--\n")


def report(number, failed, subject, when):
    return (
        "Return-Path: <>\n"
        "From: Mail Delivery System <MAILER-DAEMON@mx.example.net>\n"
        "To: me@example.com\n"
        "Subject: Undelivered Mail Returned to Sender\n"
        f"Date: {when}\n"
        f"Message-ID: <{number}.report@mx.example.net>\n"
        "MIME-Version: 1.0\n"
        "Content-Type: multipart/report; report-type=delivery-status; boundary=\"r\"\n\n"
        "--r\nContent-Type: text/plain\n\nYour message could not be delivered.\n\n"
        "--r\nContent-Type: message/delivery-status\n\nReporting-MTA: dns; mx.example.net\n\n"
        f"Final-Recipient: rfc822; {failed}\nAction: failed\nStatus: 5.1.1\n\n"
        "--r\nContent-Type: text/rfc822-headers\n\n"
        f"From: me@example.com\nTo: {failed}\nSubject: {subject}\n\n--r--\n")


def fill_inbox(maildir, n, mix):
    """Writes n messages into new/ of the Maildir (a Maildir of our own, or
    the one behind the Dovecot account); `mix` picks each one's kind."""
    when = "Thu, 16 Mar 2023 09:00:00 +0000"
    for i in range(n):
        kind = mix(i)
        if kind == "unknown":
            text = mail(i, f"stranger{i}@example.net", f"Offer number {i}", when)
        elif kind == "white":
            text = mail(i, f"friend{i % LIST_ENTRIES}@example.org", f"Notes {i}", when)
        elif kind == "black":
            text = mail(i, f"offers{i}@spam{i % 100}.example", f"Cheap watches {i}", when)
        elif kind == "returned":
            text = report(i, f"gone{i}@example.net", f"-=CONFIRM: gone{i}@example.net", when)
        else:
            text = report(i, f"moved{i}@example.net", f"Quarterly figures {i}", when)
        with open(os.path.join(maildir, "new", f"{1678957200 + i}.M{i}P1.bench"), "w") as out:
            out.write(text)


def realistic(i):
    slot = i % 20
    if slot < 16:
        return "unknown"
    if slot < 18:
        return "white"
    if slot == 18:
        return "black"
    return "returned" if i % 40 == 19 else "other"


def write_list(path, title, entries):
    with open(path, "w", newline="") as out:
        out.write("03/16/2023\r\n" + title + "\r\n============================\r\n")
        out.write("".join(entry + "\r\n" for entry in entries))


class Dovecot:
    """Dovecot on loopback ports with one account, jane, over TLS."""

    def __init__(self, root, fsync):
        self.root = root
        self.port = free_port()
        os.chmod(root, 0o711)  # its processes run as other users
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", f"{root}/key.pem", "-out", f"{root}/cert.pem", "-days", "2",
                        "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.geteuid() == 0:
            login, internal, group, mail_user = "dovenull", "dovecot", "dovecot", pwd.getpwnam("nobody")
        else:
            me = pwd.getpwuid(os.geteuid())
            login = internal = me.pw_name
            group = subprocess.run(["id", "-gn"], capture_output=True, text=True).stdout.strip()
            mail_user = me
        self.uid, self.gid = mail_user.pw_uid, mail_user.pw_gid
        self.maildir = os.path.join(root, "mail", "jane")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(self.maildir, sub))
        with open(os.path.join(root, "passwd"), "w") as out:
            out.write("jane:{PLAIN}secret::::::\n")
        with open(DOVECOT_CONF) as template:
            conf = template.read()
        for name, value in {"ROOT": root, "IMAP_PORT": free_port(), "IMAPS_PORT": self.port,
                            "CERTIFICATE": f"{root}/cert.pem", "KEY": f"{root}/key.pem", "LOGIN_USER": login,
                            "INTERNAL_USER": internal, "INTERNAL_GROUP": group, "MAIL_UID": self.uid,
                            "MAIL_GID": self.gid, "CAPABILITIES": CAPABILITIES,
                            "MAIL_FSYNC": "optimized" if fsync else "never"}.items():
            conf = conf.replace(f"@{name}@", str(value))
        with open(os.path.join(root, "dovecot.conf"), "w") as out:
            out.write(conf)
        self.process = None

    def start(self):
        """Starts the server once the Inbox is filled (handed to the mail user)."""
        for folder, _, files in os.walk(os.path.join(self.root, "mail")):
            os.chown(folder, self.uid, self.gid)
            for name in files:
                os.chown(os.path.join(folder, name), self.uid, self.gid)
        self.process = subprocess.Popen(["/usr/sbin/dovecot", "-F", "-c", os.path.join(self.root, "dovecot.conf")])
        deadline = time.monotonic() + 20
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return
            except OSError:
                if time.monotonic() > deadline:
                    sys.exit("Dovecot did not start")
                time.sleep(0.05)

    def stop(self):
        if self.process:
            self.process.terminate()
            self.process.wait()

    def host_settings(self):
        return (f"[mailbox]\nimap = imaps://jane@localhost:{self.port}\npassword_command = printf, secret\n"
                f"ca_file = {self.root}/cert.pem\n")


class Machine:
    """A fresh HOME, the add-in registered and set up against `server`;
    the mailbox a Maildir of its own, or the account of `dovecot`."""

    def __init__(self, program, folder, server, dovecot=None):
        self.program = program
        self.home = folder
        self.env = {
            "HOME": folder,
            "XDG_CONFIG_HOME": os.path.join(folder, ".config"),
            "XDG_STATE_HOME": os.path.join(folder, ".local", "state"),
            "LC_ALL": "C.UTF-8",
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        }
        self.dovecot = dovecot
        if dovecot:
            self.maildir = dovecot.maildir
            settings = dovecot.host_settings()
        else:
            self.maildir = os.path.join(folder, "Maildir")
            for sub in ("cur", "new", "tmp"):
                os.makedirs(os.path.join(self.maildir, sub))
            settings = f"[mailbox]\nmaildir = {self.maildir}\n"
        os.makedirs(os.path.join(folder, ".config", "quellbox"))
        with open(os.path.join(folder, ".config", "quellbox", "host.ini"), "w") as out:
            # Every unknown sender is challenged, as before the daily limit
            # (200 by default) existed, so that the figures measure the SMTP
            # exchanges of a first run.
            out.write(settings + "[challenges]\nper_day = 0\n")
        self.quellbox("register")
        self.quellbox("setup", "--address", "me@example.com", "--display-name", "Jane Doe", "--server", server)
        lists = os.path.join(folder, "Quellbox_Files", "Lists")
        write_list(os.path.join(lists, "whitelist.txt"), "WHITE LIST CREATED.",
                   [f"friend{i}@example.org" for i in range(LIST_ENTRIES)])
        write_list(os.path.join(lists, "blacklist.txt"), "BLACK LIST CREATED.",
                   [f"*.spam{i}.example" for i in range(100)] +
                   [f"someone{i}@elsewhere.example" for i in range(LIST_ENTRIES - 100)])

    def quellbox(self, *args):
        subprocess.run([self.program, *args], env=self.env, check=True, stdout=subprocess.DEVNULL)

    def timed_run(self):
        """(seconds, peak RSS in MiB, the summary line, CPU seconds) of one
        `quellbox run`."""
        command, report = by_gnu_time([self.program, "run", "--summary"])
        started = time.monotonic()
        child = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        summary = child.stderr.read()
        _, status, usage = os.wait4(child.pid, 0)
        took = time.monotonic() - started
        if status != 0:
            sys.exit(f"quellbox run failed: {summary}")
        return took, peak_reported(report), summary.strip(), usage.ru_utime + usage.ru_stime


def by_gnu_time(command):
    """(`command` started by GNU time, the file GNU time reports to), for
    peak_reported.  Only GNU time's own report is the program's peak:
    wait4 counts the size the child had until it ran the program, which on
    a child of this script (or on GNU time started by it) is the script's."""
    if not os.access(GNU_TIME, os.X_OK):
        sys.exit(f"peak memory is measured by {GNU_TIME}: install GNU time (Debian: apt-get install time)")
    handle, report = tempfile.mkstemp(prefix="quellbox-peak-")
    os.close(handle)
    return [GNU_TIME, "-f", "%M", "-o", report] + command, report


def peak_reported(report):
    """The peak RSS in MiB that GNU time wrote to `report`, which goes."""
    with open(report) as kib:
        peak = int(kib.read().split()[-1]) / 1024
    os.remove(report)
    return peak


def settle():
    """Lets the last run's files settle: a list or process log changed less than
    two seconds ago is read again at every lookup (platform/parsed_files.h),
    which a user's next run, minutes later, never meets."""
    time.sleep(2.5)


def measure(label, n, machine):
    took, rss, summary, cpu = machine.timed_run()
    screened = int(re.search(r"(\d+) screened", summary).group(1))
    smtp = re.search(r"\(([\d.]+) s in SMTP\)", summary)
    smtp_seconds = float(smtp.group(1)) if smtp else 0.0
    smtp_share = f"{100 * smtp_seconds / took:.0f}%" if smtp else "-"
    rate = f"{n / took:,.0f}" if took > 0 else "-"
    per_message = f"{1000 * (took - smtp_seconds) / screened:.2f} ms" if screened else "-"
    cpu_per_message = f"{1000 * cpu / screened:.2f} ms" if screened else f"{cpu:.2f} s"
    print(f"{n:>7,} {label:<13} {screened:>9,} {took:>8.2f} s {rate:>9} {rss:>8.1f} MiB {smtp_share:>6}"
          f" {per_message:>12} {cpu_per_message:>12}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", help="the quellbox program (BUILD/app/quellbox)")
    parser.add_argument("--sizes", default="1000,10000")
    parser.add_argument("--keep", action="store_true", help="keep the temporary HOMEs")
    parser.add_argument("--imap", action="store_true", help="screen an IMAP Inbox on a Dovecot of its own")
    parser.add_argument("--fsync", action="store_true",
                        help="let Dovecot sync its writes to disk (its default); without it, mail_fsync = never, "
                             "so that the figures show the client and not the disk (the Maildir store does not "
                             "sync either)")
    options = parser.parse_args()
    program = os.path.abspath(options.program)

    print(f"{'inbox':>7} {'run':<13} {'screened':>9} {'wall':>10} {'msgs/s':>9} {'peak RSS':>12} {'SMTP':>6}"
          f" {'non-SMTP/msg':>12} {'CPU/msg':>12}")
    for n in (int(size) for size in options.sizes.split(",")):
        root = tempfile.mkdtemp(prefix="quellbox-bench-")
        if options.imap:
            os.chmod(root, 0o711)  # Dovecot's processes run as other users
        port = free_port()
        received = os.path.join(root, "received")
        os.makedirs(received)
        sink = subprocess.Popen(["/usr/bin/python3", SINK, "--port", str(port), "--folder", received],
                                stdout=subprocess.PIPE, text=True)
        servers = []
        try:
            if sink.stdout.readline().strip() != "ready":
                sys.exit("the SMTP server did not start")
            server = f"127.0.0.1:{port}"


            def new_machine(name, mix):
                dovecot = None
                if options.imap:
                    os.makedirs(os.path.join(root, name + "-imap"))
                    dovecot = Dovecot(os.path.join(root, name + "-imap"), options.fsync)
                    servers.append(dovecot)
                machine = Machine(program, os.path.join(root, name), server, dovecot)
                fill_inbox(machine.maildir, n, mix)
                if dovecot:
                    dovecot.start()
                return machine

            machine = new_machine("mixed", realistic)
            measure("first run", n, machine)
            settle()
            measure("second run", n, machine)

            machine = new_machine("screened", lambda i: "white")
            machine.timed_run()  # keeps and records them all
            settle()
            measure("all screened", n, machine)
        finally:
            for dovecot in servers:
                dovecot.stop()
            sink.terminate()
            sink.wait()
            if options.keep:
                print(f"        (kept in {root})")
            else:
                shutil.rmtree(root)


if __name__ == "__main__":
    main()
