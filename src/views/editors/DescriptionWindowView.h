#pragma once

// The content of the window that shows one model's full description: a
// header with the model's title, the rendered page, and a Close button.

#include "app/state/PresentationStates.h"

#include <QWidget>

#include <functional>

namespace brimwell {

class DescriptionHTMLView;
class ElidedLabel;

class DescriptionWindowView : public QWidget {
    Q_OBJECT

public:
    DescriptionWindowView(const ModelDescriptionSheet& description, std::function<void()> closeAction,
                          QWidget* parent = nullptr);

    DescriptionHTMLView* page() const { return m_page; }
    ElidedLabel* titleLabel() const { return m_title; }

    QSize sizeHint() const override { return {820, 700}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void close();

    ModelDescriptionSheet m_description;
    std::function<void()> m_closeAction;
    DescriptionHTMLView* m_page = nullptr;
    ElidedLabel* m_title = nullptr;
};

} // namespace brimwell
