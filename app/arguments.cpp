/*
 * Splits a command's arguments into flags, options with values and operands, and reports what does
 * not fit. ReadCommandLine is the entry for a command: it yields either the parsed Arguments to go
 * on with or an exit code to return at once, after help or a usage error has been printed.
 * UsageError points the user to the help text, while Failed reports a problem in the work itself.
 */
#include "app/arguments.h"

namespace qb {

std::optional<std::string> Arguments::Value(std::string_view option) const {
  auto found = values.find(option);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

Result<Arguments> ParseArguments(const std::vector<std::string>& args, std::span<const OptionSpec> options) {
  Arguments parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      parsed.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string name = arg == "-h" ? "--help" : arg;
    std::optional<std::string> value;
    // Only long options are split: "--out=a=b" gives the value "a=b", and "--out=" an empty value
    // that still counts as given. "-x=1" stays whole and is looked up under that name.
    if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    bool takes_value = false;
    bool known = name == "--help";
    for (const OptionSpec& option : options) {
      if (option.name == name) {
        known = true;
        takes_value = option.takes_value;
      }
    }
    if (!known) return Fail("unknown option " + name);
    if (parsed.Has(name)) return Fail(name + " is given twice");
    if (!takes_value) {
      if (value) return Fail(name + " takes no value");
      parsed.flags.insert(name);
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return Fail(name + " needs a value");
      // The next argument is taken as it stands, even with a leading dash: "--out --help" sets the
      // value "--help" and shows no help.
      value = args[++i];
    }
    parsed.values[name] = *value;
  }
  return parsed;
}

std::variant<Arguments, int> ReadCommandLine(const std::vector<std::string>& args, const CommandSpec& command,
                                             const CommandIo& io) {
  auto parsed = ParseArguments(args, command.options);
  if (!parsed.ok()) return UsageError(io, command.name, parsed.description());
  // Help comes before the operand check, so it is shown even when operands the command does not
  // take are present.
  if (parsed.value().Has("--help")) {
    std::fwrite(command.usage.data(), 1, command.usage.size(), io.out);
    return kExitOk;
  }
  if (!command.takes_operands && !parsed.value().operands.empty()) return UsageError(io, command.name, "takes no operands");
  return std::move(parsed.value());
}

int UsageError(const CommandIo& io, std::string_view command, std::string_view problem) {
  const std::string name = std::string("quellbox") + (command.empty() ? "" : " ") + std::string(command);
  std::fprintf(io.err, "%s: %.*s (see '%s --help')\n", name.c_str(), static_cast<int>(problem.size()),
               problem.data(), name.c_str());
  return kExitUsage;
}

int Failed(const CommandIo& io, std::string_view problem) {
  std::fprintf(io.err, "quellbox: %.*s\n", static_cast<int>(problem.size()), problem.data());
  return kExitFailure;
}

}  // namespace qb
