#pragma once
// Draws the drive list's picture column (internal or external drive) and its life column (the
// widget's ring gauge, with a yellow or red mark for low life).

#include <QStyledItemDelegate>

namespace kelvane::app {

class DriveListDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The height of a drive's row: room for its gauge.
inline constexpr int kDriveRowHeight = 56;

}  // namespace kelvane::app
