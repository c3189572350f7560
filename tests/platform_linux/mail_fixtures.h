// Real Maildirs and vdirs in temporary folders, and the message fixtures
// of tests/data/mail.
#pragma once

#include <string>
#include <vector>

namespace qb::mailtest {

/// The bytes of tests/data/mail/<name>.
std::string MailFixture(const std::string& name);

/// Makes `path` a Maildir (cur/ new/ tmp/); the parent must exist.
void MakeMaildir(const std::string& path);

/// Writes a message file into <maildir>/<sub>/<file_name>.
void Deliver(const std::string& maildir, const std::string& sub, const std::string& file_name,
             const std::string& bytes);

/// Writes any file, making no folders.
void WriteFile(const std::string& path, const std::string& bytes);

/// The names in a folder, sorted; empty when it does not exist.
std::vector<std::string> Names(const std::string& folder);

}  // namespace qb::mailtest
