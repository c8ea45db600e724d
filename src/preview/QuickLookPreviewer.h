#pragma once

#include <QObject>

namespace brimwell {

// Data source of the quick preview panel; one per process. The panel itself is
// not part of this build yet: the object exists so the controller can hold it.
class QuickLookPreviewer : public QObject {
    Q_OBJECT

public:
    static QuickLookPreviewer& shared();

private:
    QuickLookPreviewer() = default;
};

} // namespace brimwell
