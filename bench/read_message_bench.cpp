// What reading one message costs as the screening reads a white-listed
// sender's mail (class, subject, sender, Message-ID, plain text), read
// header-first and parsed whole.
//
//   build/bench/read_message_bench --benchmark_min_time=0.5

#include <benchmark/benchmark.h>

#include <string>

#include "platform/linux/mime_message.h"

namespace qb {
namespace {

// Plain ASCII with no '=' and short lines, so the same text also stands unchanged as
// quoted-printable.
const std::string kBody =
    "Hello,\n\nfollowing up on our conversation last week, I have put together the notes\n"
    "from the meeting and the open questions. Could you have a look before\n"
    "Thursday? The figures for the second quarter are in the attached sheet,\n"
    "and the draft of the proposal is below.\n\n";

// Leaves the header block open: the last field ends its line, but no empty line follows. The
// caller adds further fields or the "\n" that closes the block.
std::string Head(const std::string& content_type) {
  return "Return-Path: <friend7@example.org>\n"
         "Received: from mail.example.net (mail.example.net [198.51.100.7])\n"
         "\tby mx.example.com (Postfix) with ESMTPS id 0000000007\n"
         "\tfor <me@example.com>; Thu, 16 Mar 2023 09:00:00 +0000\n"
         "From: Sender 7 <friend7@example.org>\n"
         "To: Jane Doe <me@example.com>\n"
         "Subject: Notes 7\n"
         "Date: Thu, 16 Mar 2023 09:00:00 +0000\n"
         "Message-ID: <7.bench@example.net>\n"
         "MIME-Version: 1.0\n"
         "Content-Type: " +
         content_type + "\n";
}

// Four copies of the paragraph and a closing line; the final line end lets a boundary line follow
// directly.
std::string Body() {
  std::string body;
  for (int i = 0; i < 4; ++i) body += kBody;
  return body + "Best regards,\n";
}

// The messages of bench/compare: plain text and HTML alternatives, 2.7 KiB.
std::string Alternative() {
  // The leading "\n" closes the header block; each "--b" must start a line to count as a boundary,
  // and "--b--" ends the last part.
  return Head("multipart/alternative; boundary=\"b\"") +
         "\n--b\nContent-Type: text/plain; charset=utf-8\n\n" + Body() +
         "--b\nContent-Type: text/html; charset=utf-8\n\n<p>" + Body() + "</p>\n--b--\n";
}

std::string PlainText() { return Head("text/plain; charset=utf-8") + "\n" + Body(); }

// A shape the header-first reading leaves to GMime: its text is encoded.
std::string QuotedPrintable() {
  // The encoding field joins the block Head left open; its second "\n" closes it.
  return Head("text/plain; charset=utf-8") + "Content-Transfer-Encoding: quoted-printable\n\n" + Body();
}

// Times parse and reads together, since a reading may put work off until a field is asked for. The
// bytes must parse and carry a sender and a Message-ID, as Head's do, because value() is taken
// directly.
void ReadAsListed(benchmark::State& state, const std::string& bytes, MimeMessage::Reading reading) {
  const MimeLimits limits;
  for (auto _ : state) {
    auto message = MimeMessage::Parse(bytes, limits, reading);
    // Refers into this round's message, so each round parses afresh and no text found earlier is
    // reused.
    const MimeMessage& m = *message.value();
    std::size_t read = m.MessageClass().size() + m.Subject().size() + m.SenderAddress().value().size() +
                       m.MessageId().value().size() + m.PlainText().size();
    // Using the summed sizes keeps the compiler from dropping the reads.
    benchmark::DoNotOptimize(read);
  }
}

// The message is built once, as the argument, before the timed loop starts. Its Whole twin gets
// identical bytes, so the two differ only in the reading.
void BM_AlternativeHeaderFirst(benchmark::State& state) {
  ReadAsListed(state, Alternative(), MimeMessage::Reading::kHeaderFirst);
}
void BM_AlternativeWhole(benchmark::State& state) {
  ReadAsListed(state, Alternative(), MimeMessage::Reading::kWhole);
}
void BM_PlainTextHeaderFirst(benchmark::State& state) {
  ReadAsListed(state, PlainText(), MimeMessage::Reading::kHeaderFirst);
}
void BM_PlainTextWhole(benchmark::State& state) {
  ReadAsListed(state, PlainText(), MimeMessage::Reading::kWhole);
}
void BM_QuotedPrintableHeaderFirst(benchmark::State& state) {
  ReadAsListed(state, QuotedPrintable(), MimeMessage::Reading::kHeaderFirst);
}
void BM_QuotedPrintableWhole(benchmark::State& state) {
  ReadAsListed(state, QuotedPrintable(), MimeMessage::Reading::kWhole);
}

// Registered in pairs, so the two readings of each shape are reported next to each other.
BENCHMARK(BM_AlternativeHeaderFirst);
BENCHMARK(BM_AlternativeWhole);
BENCHMARK(BM_PlainTextHeaderFirst);
BENCHMARK(BM_PlainTextWhole);
BENCHMARK(BM_QuotedPrintableHeaderFirst);
BENCHMARK(BM_QuotedPrintableWhole);

}  // namespace
}  // namespace qb

// Defines main, so it must stand outside the namespaces.
BENCHMARK_MAIN();
