#pragma once

#include <QString>

#include <optional>

namespace brimwell {

// What leaves the machine in a feedback report, and what the diagnostic log
// gives back, goes through this first: the home folder becomes "<HOME>", the
// library folder "<LIBRARY>" (a library inside the home shows as "<HOME>/..."),
// e-mail addresses "<EMAIL>", web addresses "<URL>", IPv4 addresses "<IP>",
// UUIDs "<ID>", the values of key=value pairs that name files, folders,
// servers, titles or secrets "<REDACTED>", and password or API/licence key
// values "<REDACTED>". Paths compare without regard to case. `homeFolder`
// empty means the user's home folder.
QString sanitizeFeedbackText(const QString& text, const std::optional<QString>& libraryRoot,
                             const QString& homeFolder = {});

} // namespace brimwell
