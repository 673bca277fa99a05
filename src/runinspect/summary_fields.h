// The JSON keys of a run summary, declared once for Summary and for the
// records that carry a summary's members among keys of their own.
#pragma once

#include <optional>

namespace tamso::runinspect {

namespace detail {

template <class M>
inline constexpr bool kIsOptionalMember = false;
template <class M>
inline constexpr bool kIsOptionalMember<std::optional<M>> = true;

}  // namespace detail

// Called from a record body as `declareSummaryFields(*this);`: the record has
// Summary's members under the same names. Its artifacts may be a
// std::optional, left out while unset.
template <class Builder>
void declareSummaryFields(Builder& b) {
  using S = typename Builder::Self;
  b.field("task_id", &S::task_id, Builder::kOmitEmpty);
  b.field("test_id", &S::test_id, Builder::kOmitEmpty);
  b.field("test_name", &S::test_name, Builder::kOmitEmpty);
  b.field("platform", &S::platform, Builder::kOmitEmpty);
  b.field("run_success", &S::run_success, Builder::kOptional);
  b.field("duration_seconds", &S::duration_seconds, Builder::kOptional);
  b.field("total_steps", &S::total_steps, Builder::kOmitEmpty);
  b.field("failed_steps", &S::failed_steps, Builder::kOmitEmpty);
  b.field("failed_step_index", &S::failed_step_index, Builder::kOptional);
  b.field("steps", &S::steps, Builder::kOmitEmpty);
  if constexpr (detail::kIsOptionalMember<decltype(S::artifacts)>) {
    b.field("artifacts", &S::artifacts, Builder::kOptional);
  } else {
    b.field("artifacts", &S::artifacts);
  }
  b.field("identity_highlights", &S::identity_highlights, Builder::kOmitEmpty);
}

}  // namespace tamso::runinspect
