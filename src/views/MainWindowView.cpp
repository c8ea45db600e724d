#include "views/MainWindowView.h"

#include "app/AppState.h"

#include <QLabel>
#include <QVBoxLayout>

namespace brimwell {

MainWindowView::MainWindowView(AppState& appState, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(10);
    m_title = new QLabel(QStringLiteral("Brimwell"), this);
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 2.0);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_library = new QLabel(this);
    m_counts = new QLabel(this);
    m_status = new QLabel(this);
    m_operation = new QLabel(this);
    for (QLabel* label : {m_library, m_counts, m_status, m_operation}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setObjectName(QStringLiteral("summaryLine"));
    }
    layout->addWidget(m_title);
    layout->addWidget(m_library);
    layout->addWidget(m_counts);
    layout->addWidget(m_status);
    layout->addWidget(m_operation);
    layout->addStretch(1);

    for (auto signal : {&AppState::foldersChanged, &AppState::modelsChanged, &AppState::statusTextChanged,
                        &AppState::operationStatusTextChanged, &AppState::isLoadingLibraryChanged}) {
        connect(&m_appState, signal, this, &MainWindowView::refresh);
    }
    refresh();
}

QString MainWindowView::summaryText() const
{
    return QStringList{m_library->text(), m_counts->text(), m_status->text(), m_operation->text()}.join(QLatin1Char('\n'));
}

void MainWindowView::refresh()
{
    m_library->setText(QStringLiteral("Library: %1").arg(m_appState.libraryRootPath()));
    m_counts->setText(QStringLiteral("%1 folders, %2 models").arg(m_appState.folders().size()).arg(m_appState.models().size()));
    m_status->setText(QStringLiteral("Status: %1").arg(m_appState.statusText().isEmpty() ? QStringLiteral("-") : m_appState.statusText()));
    const QString operation = m_appState.operationStatusText();
    m_operation->setText(m_appState.isLoadingLibrary() || !operation.isEmpty()
                             ? QStringLiteral("Working: %1").arg(operation)
                             : QString());
}

} // namespace brimwell
