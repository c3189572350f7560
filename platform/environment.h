// The process environment: variables, and the user's home folder.
#pragma once

#include <string>
#include <string_view>

namespace qb {

class Environment {
 public:
  virtual ~Environment() = default;
  /// The variable's value; empty when it is not set.
  virtual std::string Get(std::string_view name) = 0;
  /// The user's home folder: $HOME, or the user's entry in the password
  /// database when HOME is unset or empty.
  virtual std::string HomePath() = 0;
  /// Whether the program runs from a terminal (its standard input is one):
  /// decides between the user's terminal editor and the desktop's opener.
  virtual bool OnTerminal() = 0;
};

}  // namespace qb
