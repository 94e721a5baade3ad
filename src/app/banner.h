#pragma once

#include <QWidget>

namespace morvask {

/// The picture across the top of every window, with a line on what the window is for.
class Banner final : public QWidget {
public:
    explicit Banner(QString purpose);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString purpose_;
};

} // namespace morvask
