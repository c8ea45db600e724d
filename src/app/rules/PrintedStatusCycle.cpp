/*
 * Moves a printed status one step round a closed ring of three and names each status, both without
 * any stored state.
 */
#include "app/rules/PrintedStatusCycle.h"

namespace brimwell {

ModelItem::PrintedStatus nextPrintedStatus(ModelItem::PrintedStatus status)
{
    switch (status) {
    case ModelItem::PrintedStatus::unknown:
        return ModelItem::PrintedStatus::toPrint;
    case ModelItem::PrintedStatus::toPrint:
        return ModelItem::PrintedStatus::printed;
    case ModelItem::PrintedStatus::printed:
        return ModelItem::PrintedStatus::unknown;
    }
    // A status that no case names re-enters the ring as unknown, in line with the "Unmarked" label
    // that printedStatusLabel gives it.
    return ModelItem::PrintedStatus::unknown;
}

QString printedStatusLabel(ModelItem::PrintedStatus status)
{
    switch (status) {
    case ModelItem::PrintedStatus::unknown:
        return QStringLiteral("Unmarked");
    case ModelItem::PrintedStatus::toPrint:
        return QStringLiteral("To Print");
    case ModelItem::PrintedStatus::printed:
        return QStringLiteral("Printed");
    }
    return QStringLiteral("Unmarked");
}

} // namespace brimwell
