#pragma once

#include "services/library/LibraryRecords.h"

#include <QWidget>

namespace brimwell {

// The information area of the details column for one model: the grid of its
// facts (source, folder, file, project type, tags, package), the summary or
// description, the print settings and the captured slicer result. The source
// link opens the model's page in the browser.
class DetailsInformationView : public QWidget {
    Q_OBJECT

public:
    // The width of the labels' column.
    static constexpr int labelWidth = 58;

    explicit DetailsInformationView(const ModelItem& model, QWidget* parent = nullptr);
};

// Opens a link of the details column in the browser: only web addresses
// (http and https) leave the application; anything else does nothing.
void openDetailLink(const QString& text);

} // namespace brimwell
