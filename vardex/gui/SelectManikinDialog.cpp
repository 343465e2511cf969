/*
 * Shows the manikins in a table, lets the operator pick one and offers to repair a serial number
 * on the way. The model holds the rows, the selection and the decisions; the dialog passes
 * selection changes to it and reads back whether to ask for a repair and whether Update may be
 * pressed. Questions and errors go through the `Prompts` callbacks, so no message box is opened
 * directly. After an accepted `exec`, the caller reads the chosen row from the model.
 */
#include "SelectManikinDialog.h"

#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>

#include "Backgrounds.h"
#include "DialogUnits.h"

namespace vardex::gui {
namespace {

// A version line: its text as given, drawn with its version at `versionLeft`, so that the
// three versions line up in any font.
class VersionLine : public QLabel {
public:
    // The label keeps its full text, but its natural width does not allow for the shifted version.
    // The width is therefore the larger of the two: with the version at 120 and 45 pixels wide, at
    // least 120 + 45 + 2 = 167, or the end of the version would be cut off.
    VersionLine(const QString& text, int versionLeft, QWidget* parent)
        : QLabel(text, parent), parts_(ManikinSelectionModel::partsOf(text.toStdString())), versionLeft_(versionLeft) {
        const int drawn = versionLeft_ + fontMetrics().horizontalAdvance(QString::fromStdString(parts_.version));
        resize(std::max(sizeHint().width(), drawn + 2), sizeHint().height());
    }

protected:
    // Replaces QLabel's own drawing: the label part starts at the left edge and the version part
    // at `versionLeft_`, both centred vertically on the same line.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(parts_.label));
        painter.drawText(area.adjusted(versionLeft_, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                         QString::fromStdString(parts_.version));
    }

private:
    ManikinSelectionModel::VersionLineParts parts_;
    int versionLeft_;
};

}  // namespace

SelectManikinDialog::SelectManikinDialog(const ManikinSelection& selection, Prompts prompts, QWidget* parent)
    : QDialog(parent), model_(selection), prompts_(std::move(prompts)), background_(manikinBackground()) {
    setWindowTitle(QStringLiteral("Select manikin to update"));
    // Set before anything is measured: the dialog units come from this font, and the child widgets
    // inherit it for their own text widths.
    setFont(dialogFont());
    const DialogUnits units(font());
    setFixedSize(units.size(381, 274));

    auto* caption = new QLabel(QStringLiteral("Select manikin to update:"), this);
    caption->move(units.x(20), units.y(27));

    list_ = new QTreeWidget(this);
    list_->setGeometry(units.rect(18, 38, 343, 125));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    QStringList titles;
    for (const char* title : ManikinSelectionModel::columnTitles()) titles << QString::fromUtf8(title);
    list_->setHeaderLabels(titles);
    // Wide enough for each title and cell in the window's font.
    std::array<int, 5> textWidths{};
    // Each column starts with its title's width and grows to its widest cell: a title of 60 pixels
    // over cells of 48 and 95 gives 95. The title is measured in the header's font and the cells
    // in the list's, since the two may differ.
    for (std::size_t column = 0; column < textWidths.size(); ++column) {
        textWidths[column] = list_->header()->fontMetrics().horizontalAdvance(titles[static_cast<int>(column)]);
        for (const ManikinSelectionModel::Row& row : model_.rows()) {
            textWidths[column] = std::max(textWidths[column],
                                          list_->fontMetrics().horizontalAdvance(QString::fromStdString(row[column])));
        }
    }
    // The style's header margin is counted twice, for the left and the right of the text.
    const int margins = 2 * list_->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, list_->header());
    const std::array<int, 5> widths = ManikinSelectionModel::columnWidthsFor(textWidths, margins);
    for (int column = 0; column < 5; ++column) list_->setColumnWidth(column, widths[static_cast<std::size_t>(column)]);
    fillRows();

    const std::array<std::string, 3> lines = model_.versionLines();
    // Matched to `lines` by index and given in dialog units, so the second line stands lowest, at
    // 187, and the third between the other two, at 179.
    const std::array<int, 3> tops{171, 187, 179};  // adult, current generation, baby
    // Every version starts where the widest label ends, two blanks on.
    int versionLeft = 0;
    // With labels of 70, 92 and 81 pixels, blanks included, all three versions start at 92.
    for (const std::string& line : lines) {
        const QString label = QString::fromStdString(ManikinSelectionModel::partsOf(line).label);
        versionLeft = std::max(versionLeft, fontMetrics().horizontalAdvance(label + QStringLiteral("  ")));
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto* label = new VersionLine(QString::fromStdString(lines[i]), versionLeft, this);
        label->move(units.x(18), units.y(tops[i]));
    }

    update_ = new QPushButton(QStringLiteral("Update"), this);
    update_->setGeometry(units.rect(311, 166, 50, 14));
    update_->setDefault(true);
    // Nothing is selected yet; `rowSelectionChanged` enables the button once the model allows it.
    update_->setEnabled(false);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setGeometry(units.rect(311, 184, 50, 14));
    connect(update_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after the rows are filled in and the button exists, because the handler uses
    // `update_`.
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &SelectManikinDialog::rowSelectionChanged);
}

// Rows go in in the model's order and the list is not sorted, so an item's position in the list is
// also its row in the model.
void SelectManikinDialog::fillRows() {
    list_->clear();
    for (const ManikinSelectionModel::Row& row : model_.rows()) {
        QStringList cells;
        for (const std::string& cell : row) cells << QString::fromStdString(cell);
        list_->addTopLevelItem(new QTreeWidgetItem(cells));
    }
}

void SelectManikinDialog::rowSelectionChanged() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // An empty selection becomes row -1, passed on with false as its state.
    const int row = selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
    const bool askRepair = model_.rowStateChanged(row, row >= 0);
    if (askRepair) repairSerialNumber(row);
    // Read after the repair, so that the button follows the model's state once a new number has
    // been written or refused.
    update_->setEnabled(model_.updateEnabled());
}

// Runs for the row just selected. It ends without a write when the question is declined, when a
// needed callback is not set or when the entry returns an empty number.
void SelectManikinDialog::repairSerialNumber(int row) {
    const QString question =
        QString::fromUtf8(kRepairSerialQuestion).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!prompts_.askRepair || !prompts_.askRepair(question)) return;
    const std::string serial = prompts_.enterSerial ? prompts_.enterSerial(model_.selectedVariant()) : std::string();
    // Printed before the write and also for a cancelled entry, so this line shows what was
    // entered, not that it was stored. The flush brings it out at once even when output goes to a
    // pipe.
    std::printf("S/N: %s\n", serial.c_str());
    std::fflush(stdout);
    if (serial.empty()) return;
    if (model_.writeSerialNumber(serial)) {
        // Just the serial-number cell is changed. Filling the list again would clear it and lose
        // the selection that led here.
        if (QTreeWidgetItem* item = list_->topLevelItem(row)) item->setText(2, QString::fromStdString(serial));
    } else if (prompts_.showError) {
        prompts_.showError(QString::fromUtf8(kSerialNotWritten));
    }
}

// The picture is drawn unscaled from the top left corner; the child widgets then paint over it.
void SelectManikinDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, background_);
}

}  // namespace vardex::gui
