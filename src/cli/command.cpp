/*
 * Keeps a tree of commands, where a parent owns its children and each child points back to it, and
 * a list of flags per command. A flag holds a pointer to the variable it fills; the Add functions
 * store the default there at once, so the variable is usable before any parsing. The Mark
 * functions look a flag up by name and do nothing if there is none, so a flag must be added before
 * it is marked.
 */
#include "cli/command.h"

#include <algorithm>
#include <utility>

namespace tarnwick::cli {

Command::Command(std::string use, std::string shortDescription, std::string longDescription, RunFunction run)
    : use_(std::move(use)),
      short_(std::move(shortDescription)),
      long_(std::move(longDescription)),
      run_(std::move(run)) {
  // The flag keeps the address of this object's own member, so a Command must stay where it was
  // constructed.
  AddBoolFlag(helpRequested_, std::string(kHelpFlag), false, "help for " + Name(), 'h');
}

FlagType Flag::Type() const {
  struct {
    FlagType operator()(bool*) const { return FlagType::Bool; }
    FlagType operator()(std::int64_t*) const { return FlagType::Int; }
    FlagType operator()(std::string*) const { return FlagType::String; }
    FlagType operator()(std::optional<std::string>*) const { return FlagType::String; }
  } typeOf;
  return std::visit(typeOf, target);
}

std::string Command::Name() const { return use_.substr(0, use_.find(' ')); }

std::string Command::Path() const { return parent_ ? parent_->Path() + " " + Name() : Name(); }

Command& Command::Root() { return parent_ ? parent_->Root() : *this; }

Command& Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  // The reference outlives later additions: a growing vector moves the pointers, not the commands.
  return *children_.back();
}

Command* Command::FindChild(std::string_view name) const {
  for (const auto& child : children_)
    if (child->Name() == name) return child.get();
  return nullptr;
}

bool Command::Available() const {
  // Hiding wins even over a runnable command, and a group whose children are all hidden is itself
  // unavailable.
  if (hidden || isHelpCommand) return false;
  return Runnable() || HasAvailableSubcommands();
}

bool Command::HasAvailableSubcommands() const {
  return std::ranges::any_of(children_, [](const auto& c) { return c->Available(); });
}

void Command::AddBoolFlag(bool& target, std::string name, bool value, std::string usage, char shorthand) {
  target = value;
  flags_.push_back(Flag{std::move(name), shorthand, std::move(usage), &target, value ? "true" : ""});
}

void Command::AddIntFlag(std::int64_t& target, std::string name, std::int64_t value, std::string usage) {
  target = value;
  flags_.push_back(Flag{std::move(name), 0, std::move(usage), &target, value ? std::to_string(value) : ""});
}

void Command::AddStringFlag(std::string& target, std::string name, std::string value, std::string usage) {
  // Built before value is moved from on the next line.
  std::string shown = value.empty() ? "" : "\"" + value + "\"";
  target = std::move(value);
  flags_.push_back(Flag{std::move(name), 0, std::move(usage), &target, std::move(shown)});
}

void Command::AddStringFlag(std::optional<std::string>& target, std::string name, std::string usage) {
  target.reset();
  flags_.push_back(Flag{std::move(name), 0, std::move(usage), &target, ""});
}

void Command::MarkRequired(std::string_view name) {
  if (Flag* flag = FindFlag(name)) flag->required = true;
}

void Command::MarkSecret(std::string_view name, Secret secret) {
  if (Flag* flag = FindFlag(name)) flag->secret = secret;
}

void Command::MarkFilename(std::string_view name) {
  if (Flag* flag = FindFlag(name)) flag->filename = true;
}

void Command::MarkDirectory(std::string_view name) {
  if (Flag* flag = FindFlag(name)) flag->directory = true;
}

Flag* Command::FindFlag(std::string_view name) {
  auto it = std::ranges::find(flags_, name, &Flag::name);
  // Points into flags_, so adding another flag may invalidate it.
  return it == flags_.end() ? nullptr : &*it;
}

Flag* Command::FindShorthand(char letter) {
  auto it = std::ranges::find(flags_, letter, &Flag::shorthand);
  // Flags without a short form store 0, so a search for 0 would find one of them; the test on
  // letter rules that out.
  return letter && it != flags_.end() ? &*it : nullptr;
}

}  // namespace tarnwick::cli
