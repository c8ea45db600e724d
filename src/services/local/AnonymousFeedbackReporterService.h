#pragma once

namespace brimwell {

// Sends anonymous feedback reports. Not part of this build yet: it holds no
// state and sends nothing.
class AnonymousFeedbackReporterService {
public:
    AnonymousFeedbackReporterService() = default;
};

} // namespace brimwell
