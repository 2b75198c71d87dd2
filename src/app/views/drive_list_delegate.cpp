/*
 * Draws the drive list's drive column and life column by hand, and hands every other column to the
 * default item delegate. For both custom columns, paint first has the style draw the row's
 * background and selection with the text removed, then draws over it. The drive column gets a
 * picture chosen by the model's external flag, plus two lines of text. The life column gets the
 * widget's gauge scaled to the row, and a coloured dot when the model marks the drive. sizeHint
 * pins every row to kDriveRowHeight so the gauge's scale stays the same on every row.
 */
#include "app/views/drive_list_delegate.h"

#include <QApplication>
#include <QPainter>

#include "app/drive_list_model.h"
#include "widget/qt/widget_assets.h"
#include "widget/qt/widget_geometry.h"
#include "widget/qt/widget_painter.h"

namespace kelvane::app {

namespace {

// The picture is square, this many pixels a side, and vertically centred in the row.
constexpr int kPictureSide = 32;
// Diameter of the low-life dot drawn to the right of the gauge.
constexpr int kMarkSide = 10;

// Critical gets one colour and any other mark gets the other; paintLife never calls this with
// LifeMark::None.
QColor markColour(LifeMark mark) {
    return mark == LifeMark::Critical ? QColor(0xd3, 0x2f, 0x2f) : QColor(0xff, 0xb3, 0x00);
}

// The picture starts 6 px in from the row's left edge. The text starts 14 px after the picture's
// right edge and stops 4 px before the row's end.
void paintPictureAndText(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    const bool external = index.data(DriveListModel::ExternalRole).toBool();
    const QRect picture(option.rect.left() + 6, option.rect.center().y() - kPictureSide / 2, kPictureSide,
                        kPictureSide);
    if (auto svg =
            widget::widgetPicture(external ? widget::kExternalDrivePicture : widget::kInternalDrivePicture))
        svg->render(&painter, picture);
    const QRect text = option.rect.adjusted(kPictureSide + 14, 0, -4, 0);
    const QString bsd = index.data(DriveListModel::BsdRole).toString();
    // Only the model name is elided to the text width; the second line, the BSD name plus its
    // kind, is drawn as it is.
    const QString model =
        option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width());
    // Selected rows use the highlighted text colour so the text stays readable on the selection
    // background.
    painter.setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                              : QPalette::Text));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     model + "\n" + bsd + (external ? ", external" : ", internal"));
}

// The gauge is drawn at the widget's size and scaled into the row.
void paintLife(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index) {
    // An invalid LifeRole means the drive reports no life figure; the row then shows the column's
    // display text instead of a gauge.
    const QVariant life = index.data(DriveListModel::LifeRole);
    const auto mark = static_cast<LifeMark>(index.data(DriveListModel::MarkRole).toInt());
    const QColor text = option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text);
    if (!life.isValid()) {
        painter.setPen(text);
        painter.drawText(option.rect, Qt::AlignCenter, index.data().toString());
        return;
    }
    widget::Gauge gauge = widget::gaugeFor(life.toInt());
    // Any mark, Critical included, turns the gauge yellow; only the dot beside it tells the two
    // marks apart.
    if (mark != LifeMark::None) gauge.colour = widget::GaugeColour::Yellow;
    const QRectF bounds = widget::gaugeBounds(QPointF(0, 0));
    // The scale fits the gauge's height into the row with 6 px to spare. If the gauge bounds were
    // 100 tall, a 56 px row would give (56 - 6) / 100 = 0.5.
    const double scale = (option.rect.height() - 6) / bounds.height();
    // Translation, scale and antialiasing are set between save and restore, so the background and
    // the dot are drawn in plain row coordinates.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The origin moves so the gauge's scaled left edge lands 8 px inside the row, with its centre
    // on the row's vertical centre.
    painter.translate(QPointF(option.rect.left() + 8 - bounds.left() * scale, option.rect.center().y()));
    painter.scale(scale, scale);
    widget::paintGauge(painter, gauge, QPointF(0, 0), text);
    painter.restore();
    if (mark == LifeMark::None) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(markColour(mark));
    // The dot starts 8 px after the gauge's scaled right edge, which is measured from the same
    // left+8 start.
    const double right = option.rect.left() + 8 + bounds.width() * scale + 8;
    painter.drawEllipse(QRectF(right, option.rect.center().y() - kMarkSide / 2.0, kMarkSide, kMarkSide));
    painter.restore();
}

}  // namespace

void DriveListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    if (index.column() != DriveListModel::DriveColumn && index.column() != DriveListModel::LifeColumn) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    // The style draws from a copy of the option with its text cleared, so it paints background,
    // focus and selection but not the text drawn afterwards.
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    const QWidget* widget = option.widget;
    (widget ? widget->style() : QApplication::style())
        ->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);
    if (index.column() == DriveListModel::DriveColumn)
        paintPictureAndText(*painter, option, index);
    else
        paintLife(*painter, option, index);
}

// The width comes from the base hint. Only the height is forced, to match the vertical header's
// section size, and the two custom columns get minimum widths of 250 and 90 px.
QSize DriveListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kDriveRowHeight);
    if (index.column() == DriveListModel::DriveColumn) size.setWidth(std::max(size.width(), 250));
    if (index.column() == DriveListModel::LifeColumn) size.setWidth(std::max(size.width(), 90));
    return size;
}

}  // namespace kelvane::app
