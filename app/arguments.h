// The command line of the quellbox program: the streams a command works
// with, its exit statuses, and the sorting of a command's arguments into
// options and operands.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/result.h"

namespace qb {

/// The streams of one command.
struct CommandIo {
  std::FILE* in = stdin;
  std::FILE* out = stdout;
  std::FILE* err = stderr;
};

/// Exit statuses of every command but sendmail (which has sendmail's).
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

/// One option a command takes.
struct OptionSpec {
  std::string_view name;  ///< with its dashes: "--address"
  bool takes_value = false;
};

/// A command's arguments, sorted.
struct Arguments {
  std::map<std::string, std::string, std::less<>> values;  ///< options given with a value
  std::set<std::string, std::less<>> flags;                ///< options given without
  std::vector<std::string> operands;

  bool Has(std::string_view option) const { return flags.count(option) > 0 || values.count(option) > 0; }
  std::optional<std::string> Value(std::string_view option) const;
};

/// Sorts `args` by `options`: "--name value" or "--name=value" for an
/// option with a value, "--" ends the options, "-h" stands for "--help"
/// (which every command takes), and anything else is an operand.  A
/// failure names an unknown option, an option given twice, or a value that
/// is missing or not wanted.
Result<Arguments> ParseArguments(const std::vector<std::string>& args, std::span<const OptionSpec> options);

/// How one command reads its arguments.
struct CommandSpec {
  std::string_view name;  ///< "run"
  std::string_view usage;  ///< printed for --help
  std::span<const OptionSpec> options = {};
  bool takes_operands = false;
};

/// Sorts `args` by the command's options.  Gives the arguments; or, when
/// the command ends at once, its exit status: kExitOk once the usage is
/// printed for --help, kExitUsage once a problem is (an unknown option,
/// operands where the command takes none).
std::variant<Arguments, int> ReadCommandLine(const std::vector<std::string>& args, const CommandSpec& command,
                                             const CommandIo& io);

/// Prints "quellbox COMMAND: problem (see 'quellbox COMMAND --help')" and
/// gives kExitUsage.
int UsageError(const CommandIo& io, std::string_view command, std::string_view problem);

/// Prints "quellbox: problem" and gives kExitFailure.
int Failed(const CommandIo& io, std::string_view problem);

}  // namespace qb
