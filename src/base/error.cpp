/*
 * Builds errors as shared, immutable nodes. Wrapping links a new node to the cause's own node
 * instead of copying it, so identity survives repeated wrapping.
 */
#include "base/error.h"

namespace tamso::base {

Error::Error(std::string text)
    : rep_(std::make_shared<const Rep>(
          Rep{std::move(text), nullptr, nullptr, std::type_index(typeid(void))})) {}

Error Error::Wrap(std::string_view prefix, const Error& cause) {
  std::string text;
  text.reserve(prefix.size() + 2 + cause.text().size());
  text.append(prefix).append(": ").append(cause.text());
  return WithCause(std::move(text), cause);
}

Error Error::WithCause(std::string text, const Error& cause) {
  return Error(std::make_shared<const Rep>(
      Rep{std::move(text), cause.rep_, nullptr, std::type_index(typeid(void))}));
}

std::optional<Error> Error::cause() const {
  if (!rep_->cause) return std::nullopt;
  return Error(rep_->cause);
}

bool Is(const Error& err, const Error& target) {
  for (const Error::Rep* rep = err.rep_.get(); rep; rep = rep->cause.get()) {
    // Addresses are compared, not texts, so two errors built separately from the same text do not
    // match.
    if (rep == target.rep_.get()) return true;
  }
  return false;
}

}  // namespace tamso::base
