/*
 * Checks one parameter row: how it shows a 32-bit value, how it reads the text back, and when it
 * highlights the field. The row shows the value as signed decimal, and getValue() returns the same
 * 32 bits. The highlight marks text changed by other means than setValue(), and the next
 * setValue() removes it.
 */
#include "ConfigItemWidget.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QtTest>

namespace {
// Compared as a whole string with the field's style sheet, so any change to the row's style text
// has to be made here too.
const QString amber = QStringLiteral("QLineEdit { background: rgb(255, 211, 0); }");
}

class ConfigItemWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void showsSignedDecimal_data();
    void showsSignedDecimal();
    void readsBackText_data();
    void readsBackText();
    void everyShownValueReadsBack();
    void typingHighlightsUntilSetValue_data();
    void typingHighlightsUntilSetValue();
    void valueSetByProgramIsNotHighlighted();
    void nameLabelIsFixedWidth();
};

void ConfigItemWidgetTest::showsSignedDecimal_data()
{
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0u << "0";
    QTest::newRow("largest positive") << 2147483647u << "2147483647";
    // 2147483648 has only the top bit set, so as a signed number it becomes -2147483648, one past
    // the largest positive value above.
    QTest::newRow("top bit") << 2147483648u << "-2147483648";
    QTest::newRow("all ones") << 4294967295u << "-1";
}

void ConfigItemWidgetTest::showsSignedDecimal()
{
    QFETCH(quint32, value);
    QFETCH(QString, text);
    ConfigItemWidget row(nullptr);
    row.setValue(value);
    QCOMPARE(row.ui.configValue->text(), text);
}

void ConfigItemWidgetTest::readsBackText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("value");
    QTest::newRow("minus one") << "-1" << 4294967295u;
    QTest::newRow("plus sign") << "+25" << 25u;
    // 4294967291 is 2^32 - 5, the unsigned form of the same bits as -5.
    QTest::newRow("negative") << "-5" << 4294967291u;
    QTest::newRow("2^32 keeps low bits") << "4294967296" << 0u;
    QTest::newRow("2^32 + 1") << "4294967297" << 1u;
    QTest::newRow("surrounding blanks") << "  42 " << 42u;
    // Text that is not a whole decimal number reads as 0; the leading 12 is not kept.
    QTest::newRow("trailing letters") << "12abc" << 0u;
    QTest::newRow("hexadecimal") << "0x10" << 0u;
    QTest::newRow("empty") << "" << 0u;
    // Unlike 2^32, this does not fit in 64 bits, so there are no low bits to keep and the result
    // is 0.
    QTest::newRow("beyond 64 bits") << "99999999999999999999" << 0u;
}

void ConfigItemWidgetTest::readsBackText()
{
    QFETCH(QString, text);
    QFETCH(quint32, value);
    ConfigItemWidget row(nullptr);
    row.ui.configValue->setText(text);
    QCOMPARE(row.getValue(), value);
}

void ConfigItemWidgetTest::everyShownValueReadsBack()
{
    ConfigItemWidget row(nullptr);
    for (const quint32 value : { 0u, 1u, 20u, 115200u, 2147483647u, 2147483648u, 4294967291u, 4294967295u }) {
        row.setValue(value);
        QCOMPARE(row.getValue(), value);
    }
}

void ConfigItemWidgetTest::typingHighlightsUntilSetValue_data()
{
    QTest::addColumn<bool>("sameValue");
    QTest::newRow("another value") << false;
    QTest::newRow("the value already shown") << true;
}

void ConfigItemWidgetTest::typingHighlightsUntilSetValue()
{
    QFETCH(bool, sameValue);
    ConfigItemWidget row(nullptr);
    row.setValue(20u);
    QTest::keyClick(row.ui.configValue, Qt::Key_5);
    QCOMPARE(row.ui.configValue->styleSheet(), amber);

    const QString shown = row.ui.configValue->text();
    // Covers both forms of setValue(), text and number. Setting the text already shown makes
    // QLineEdit emit no textChanged, so the highlight must go without that signal.
    if (sameValue)
        row.setValue(shown);
    else
        row.setValue(7u);
    QCOMPARE(row.ui.configValue->styleSheet(), QString());
}

void ConfigItemWidgetTest::valueSetByProgramIsNotHighlighted()
{
    ConfigItemWidget row(nullptr);
    row.setValue(QStringLiteral("abc"));
    QCOMPARE(row.ui.configValue->styleSheet(), QString());
    // Text set directly on the field bypasses setValue() and therefore counts as an edit.
    row.ui.configValue->setText(QStringLiteral("pasted"));
    QCOMPARE(row.ui.configValue->styleSheet(), amber);
}

void ConfigItemWidgetTest::nameLabelIsFixedWidth()
{
    QWidget host;
    auto* layout = new QHBoxLayout(&host);
    auto* shortRow = new ConfigItemWidget(&host);
    auto* longRow = new ConfigItemWidget(&host);
    shortRow->ui.configName->setText(QStringLiteral("A"));
    longRow->ui.configName->setText(QStringLiteral("A much longer parameter name than fits in the label"));
    layout->addWidget(shortRow);
    layout->addWidget(longRow);
    host.resize(1400, 60);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    // Both names get 220 pixels, whatever their length, so the value fields of all rows line up.
    QCOMPARE(shortRow->ui.configName->width(), 220);
    QCOMPARE(longRow->ui.configName->width(), 220);
}

QTEST_MAIN(ConfigItemWidgetTest)
#include "tst_configitemwidget.moc"
