// What the checks before a challenge cost per message: splitting the
// header block of a real-looking message (Received chain, DKIM signature,
// three Authentication-Results) into fields, looking for the signs of
// automatic and list mail, and reading the user's server's
// Authentication-Results for an authenticated sender.
//
//   build/bench/challenge_rules_bench --benchmark_min_time=0.5s

#include <benchmark/benchmark.h>

#include <string>

#include "screening/authentication_results.h"
#include "screening/automatic_mail.h"
#include "screening/header_fields.h"

namespace qb::screening {
namespace {

// About 3 KiB, as a large provider's message arrives at the user's server.
const std::string kHeaders =
    "Return-Path: <anna@example.org>\r\n"
    "Delivered-To: me@example.com\r\n"
    "Received: from mx.example.com by imap.example.com with LMTP id 8Fq2AbcD; Tue, 14 Mar 2023 09:12:45 +0100\r\n"
    "Authentication-Results: mx.example.com;\r\n"
    "\tdkim=pass (2048-bit key; unprotected) header.d=example.org header.i=@example.org header.a=rsa-sha256\r\n"
    "\theader.s=s1 header.b=XyZ12345\r\n"
    "Authentication-Results: mx.example.com; spf=pass (mx.example.com: domain of anna@example.org designates\r\n"
    "\t192.0.2.7 as permitted sender) smtp.mailfrom=anna@example.org\r\n"
    "Authentication-Results: mx.example.com; dmarc=pass (p=reject dis=none) header.from=example.org\r\n"
    "Received: from mail.example.org (mail.example.org [192.0.2.7])\r\n"
    "\tby mx.example.com (Postfix) with ESMTPS id 4F1B2C0A1F\r\n"
    "\tfor <me@example.com>; Tue, 14 Mar 2023 09:12:44 +0100 (CET)\r\n"
    "DKIM-Signature: v=1; a=rsa-sha256; c=relaxed/relaxed; d=example.org; s=s1; t=1678781560;\r\n"
    "\tbh=47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=;\r\n"
    "\th=From:To:Subject:Date:Message-ID:MIME-Version:Content-Type;\r\n"
    "\tb=dGhpcyBpcyBub3QgYSByZWFsIHNpZ25hdHVyZSBidXQgaXQgaXMgYXMgbG9uZyBhcyBvbmUgd291bGQgYmUgaW4gcmVhbCBs\r\n"
    "\t aWZlLCBzbyB0aGF0IHRoZSBiZW5jaG1hcmsgbG9va3MgYXQgYXMgbWFueSBieXRlcyBhcyBpdCB3b3VsZCBpbiByZWFsIGxp\r\n"
    "\t ZmUuIFRoZSBzaWduYXR1cmUgaXMgZm9sZGVkIG92ZXIgc2V2ZXJhbCBsaW5lcywgYXMgcmVhbCBzaWduYXR1cmVzIGFyZS4=\r\n"
    "Received: from [10.0.0.5] (laptop.example.org [198.51.100.23])\r\n"
    "\tby mail.example.org (Postfix) with ESMTPSA id 0A1B2C3D4E\r\n"
    "\tfor <me@example.com>; Tue, 14 Mar 2023 09:12:41 +0100 (CET)\r\n"
    "Message-ID: <20230314081240.GA1234@mail.example.org>\r\n"
    "Date: Tue, 14 Mar 2023 09:12:40 +0100\r\n"
    "MIME-Version: 1.0\r\n"
    "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:102.0) Gecko/20100101 Thunderbird/102.8.0\r\n"
    "Content-Language: de-DE\r\n"
    "To: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <me@example.com>, bob@example.net,\r\n"
    " \"Carla (Sales)\" <carla@example.com>\r\n"
    "Cc: team@example.org\r\n"
    "From: =?UTF-8?Q?Anna_Bergstr=C3=B6m?= <anna@example.org>\r\n"
    "Subject: =?ISO-8859-1?Q?=C4pfel_und_Birnen?= =?UTF-8?B?4oCTIG5ldXMgUHJvamVrdA==?=\r\n"
    "Content-Type: text/plain; charset=UTF-8; format=flowed\r\n"
    "Content-Transfer-Encoding: 8bit\r\n"
    "X-Spam-Status: No, score=-0.1 required=5.0 tests=DKIM_SIGNED,DKIM_VALID,DKIM_VALID_AU,SPF_PASS\r\n"
    "\tautolearn=ham autolearn_force=no version=3.4.6\r\n"
    "X-Spam-Checker-Version: SpamAssassin 3.4.6 (2021-04-09) on mx.example.com\r\n";

// Times the header split together with the search for signs of automatic mail. The sample block
// has no Auto-Submitted, Precedence or List- field, so looking for one of those cannot end early
// on a match.
void BM_AutomaticMailCheck(benchmark::State& state) {
  for (auto _ : state) {
    // Split anew on each pass, so that its cost counts in every iteration; kHeaders itself is
    // built before main starts and is not timed. The block holds 22 fields, and lines that begin
    // with a tab or a space continue the field above them.
    const auto fields = SplitHeaderFields(kHeaders);
    // Without DoNotOptimize the compiler could drop a call whose result nobody reads, and the loop
    // would then time less than it seems to.
    benchmark::DoNotOptimize(AutomaticMailReason(fields));
  }
}
BENCHMARK(BM_AutomaticMailCheck);

// Times one split followed by both checks on the same fields. As the split and the first check are
// the same as in BM_AutomaticMailCheck, the difference between the two results is roughly what
// CheckSenderAuthentication adds.
void BM_AllChecks(benchmark::State& state) {
  for (auto _ : state) {
    const auto fields = SplitHeaderFields(kHeaders);
    benchmark::DoNotOptimize(AutomaticMailReason(fields));
    // The arguments have to fit kHeaders: mx.example.com is the server named at the start of its
    // three Authentication-Results fields, and example.org is the domain of its From address. If
    // the sample changes, change them with it, or another path through the check may be timed.
    benchmark::DoNotOptimize(CheckSenderAuthentication(fields, "mx.example.com", "example.org"));
  }
}
BENCHMARK(BM_AllChecks);

}  // namespace
}  // namespace qb::screening

// Defines main, so it stands outside the namespaces. It runs the functions registered with
// BENCHMARK above; --benchmark_filter=BM_AllChecks picks out one.
BENCHMARK_MAIN();
