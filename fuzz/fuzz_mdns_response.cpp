// Multicast DNS answers arrive from anyone on the local network: the parser
// must read any bytes without crashing, hanging or reading past the message.

#include "services/remote/MulticastDnsMessage.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    brimwell::parseMulticastDNSResponse(message);
    // Names anywhere in the message, as a record's data may point.
    for (qsizetype start = 0; start < message.size() && start < 64; ++start) {
        brimwell::readDNSName(message, start);
    }
    if (const auto records = brimwell::parseMulticastDnsRecords(message)) {
        for (const QString& instance : records->pointers) {
            brimwell::makeMulticastTarget(instance, *records);
        }
    }
    return 0;
}
