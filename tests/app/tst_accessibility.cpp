#include "ConfigItemWidget.h"
#include "MainWindow.h"
#include "SlotTile.h"
#include "StationWindow.h"
#include "UnitRecord.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

#include <cmath>

namespace {
// 1920 × 1080 at scale 2, less a title bar and a panel.
const QSize scaledScreenRoom(960, 500);

double luminance(const QColor& colour)
{
    const auto channel
        = [](double value) { return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The dark palette a Fusion desktop is usually given.
QPalette fusionDarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::AlternateBase, QColor(53, 53, 53));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(53, 53, 53));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, QColor(35, 35, 35));
    return dark;
}

// What a person operates: buttons, fields, lists and tables, not the parts Qt builds inside them.
bool isControl(QWidget* widget)
{
    if (widget->objectName().startsWith(QLatin1String("qt_")))
        return false;
    for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
        if (qobject_cast<QComboBox*>(above) || qobject_cast<QAbstractSpinBox*>(above) || qobject_cast<QTabBar*>(above))
            return false;
    }
    // A table's headers and corner button; the widgets shown in its cells sit in its viewport.
    if (qobject_cast<QAbstractItemView*>(widget->parentWidget()))
        return false;
    return qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)
        || qobject_cast<QComboBox*>(widget) || qobject_cast<QAbstractItemView*>(widget)
        || qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget)
        || qobject_cast<QProgressBar*>(widget) || qobject_cast<QTabWidget*>(widget);
}

QStringList controlsWithoutName(QWidget* window)
{
    QStringList unnamed;
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (isControl(widget) && widget->accessibleName().isEmpty())
            unnamed << QStringLiteral("%1 %2").arg(widget->metaObject()->className(), widget->objectName());
    }
    return unnamed;
}
} // namespace

// What lets a person who does not see well, or uses a screen reader or the keyboard, use the windows.
class AccessibilityTest : public QObject {
    Q_OBJECT

private slots:
    void everyControlHasAName();
    void highlightKeepsContrast_data();
    void highlightKeepsContrast();
    void verdictsKeepContrast_data();
    void verdictsKeepContrast();
    void nothingIsCutOffAtScaleTwo();

private:
    void addPalettes();
};

void AccessibilityTest::everyControlHasAName()
{
    MainWindow window([] { return QStringList { "ttyS0" }; });
    QCOMPARE(controlsWithoutName(&window), QStringList());
    // The rows' value fields carry their parameter's name.
    QStringList rowNames;
    for (ConfigItemWidget* row : window.findChildren<ConfigItemWidget*>())
        rowNames << row->ui.configValue->accessibleName();
    QCOMPARE(rowNames, QStringList({ "Power Level (dBm)", "UART Baud Rate" }));

    StationWindow station([] { return QList<SlotPort>(); });
    QCOMPARE(controlsWithoutName(&station).join(", "), QString());
}

void AccessibilityTest::addPalettes()
{
    QTest::addColumn<QPalette>("palette");
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
    QTest::newRow("light") << fusion->standardPalette();
    QTest::newRow("dark") << fusionDarkPalette();
}

void AccessibilityTest::highlightKeepsContrast_data()
{
    addPalettes();
}

// An edited value's amber field, read with the palette its style sheet leaves it.
void AccessibilityTest::highlightKeepsContrast()
{
    QFETCH(QPalette, palette);
    QApplication::setStyle("Fusion");
    QApplication::setPalette(palette);
    ConfigItemWidget row(nullptr);
    row.setValueChanged(true);
    row.show();
    QLineEdit* field = row.ui.configValue;
    field->ensurePolished();
    const QColor background = field->palette().color(QPalette::Base);
    const QColor text = field->palette().color(QPalette::Text);
    QCOMPARE(background, QColor(255, 211, 0));
    QVERIFY2(contrast(background, text) >= 4.5, qPrintable(QString::number(contrast(background, text))));
    QApplication::setPalette(QPalette());
}

void AccessibilityTest::verdictsKeepContrast_data()
{
    addPalettes();
}

void AccessibilityTest::verdictsKeepContrast()
{
    QFETCH(QPalette, palette);
    QApplication::setStyle("Fusion");
    QApplication::setPalette(palette);
    for (const int code : { 0, 4 }) {
        UnitRecord record;
        record.slot = "a";
        record.code = code;
        record.message = code == 0 ? "Updated to V1.3.0 5A18D00D." : "No TQN Pro answered";
        SlotTile tile("a", "slot 1");
        tile.resize(320, 240);
        tile.showVerdict(record);
        tile.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tile));
        // The tile's background as drawn, just inside its border, against its labels' text colour.
        const QImage image = tile.grab().toImage();
        // Inside the 3-pixel border and left of the labels' margin, in the image's own pixels.
        const int inside = qRound(6 * image.devicePixelRatio());
        const QColor background = image.pixelColor(inside, image.height() / 2);
        // The text as drawn: of each label's pixels, the one that stands out most from the tile.
        for (QLabel* label : tile.findChildren<QLabel*>()) {
            if (label->isHidden() || label->text().isEmpty())
                continue;
            const qreal scale = image.devicePixelRatio();
            const QRect place(label->mapTo(&tile, QPoint(0, 0)), label->size());
            const QImage drawn = image.copy(
                QRect((QPointF(place.topLeft()) * scale).toPoint(), (QSizeF(place.size()) * scale).toSize()));
            double ratio = 1.0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x)
                    ratio = qMax(ratio, contrast(background, drawn.pixelColor(x, y)));
            }
            QVERIFY2(ratio >= 4.5,
                qPrintable(QStringLiteral("%1 on code %2: %3").arg(ratio).arg(code).arg(label->objectName())));
        }
    }
    QApplication::setPalette(QPalette());
}

// Every field lies inside the window and gets at least the height it needs, on both tabs.
void AccessibilityTest::nothingIsCutOffAtScaleTwo()
{
    QCOMPARE(qgetenv("QT_SCALE_FACTOR"), QByteArray("2"));
    MainWindow window([] { return QStringList { "ttyS0" }; });
    window.show();
    window.resize(scaledScreenRoom);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.size(), scaledScreenRoom);
    auto* tabs = window.findChild<QTabWidget*>("tabWidget");
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QApplication::processEvents();
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (!widget->isVisible() || widget->objectName().isEmpty() || widget->objectName().startsWith("qt_"))
                continue;
            const QRect where(widget->mapTo(&window, QPoint(0, 0)), widget->size());
            QVERIFY2(window.rect().contains(where), qPrintable(widget->objectName()));
            QVERIFY2(widget->height() >= qMin(widget->minimumSizeHint().height(), widget->sizeHint().height()),
                qPrintable(widget->objectName()));
        }
    }
}

int main(int argc, char* argv[])
{
    // Before the application exists: the scale is read once.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    AccessibilityTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"
