#pragma once

#include <QObject>

namespace brimwell {

// Owner of the open preview windows; one per process. Opening previews is not
// part of this build yet: the owner exists so the controller can hold it.
class ModelPreviewer : public QObject {
    Q_OBJECT

public:
    static ModelPreviewer& shared();

private:
    ModelPreviewer() = default;
};

} // namespace brimwell
