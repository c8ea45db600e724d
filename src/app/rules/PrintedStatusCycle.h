#pragma once

#include "services/library/LibraryRecords.h"

#include <QString>

namespace brimwell {

// The status one click on a model's marker moves to: unmarked, "To Print",
// "Printed", then unmarked again.
ModelItem::PrintedStatus nextPrintedStatus(ModelItem::PrintedStatus status);

// The word for a printed status: "Unmarked", "To Print" or "Printed".
QString printedStatusLabel(ModelItem::PrintedStatus status);

} // namespace brimwell
