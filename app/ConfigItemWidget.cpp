/*
 * Converts between a parameter's number and its field's text through ConfigText. Both setters end
 * in setValueChanged, which alone decides how the field looks.
 */
#include "ConfigItemWidget.h"

#include "ConfigText.h"

#include <QPalette>

namespace {
const char* const editedStyle = "QLineEdit { background: rgb(255, 211, 0); }";
} // namespace

ConfigItemWidget::ConfigItemWidget(QWidget* parent)
    : QWidget(parent)
    , valueChanged(false)
{
    ui.setupUi(this);
}

ConfigItemWidget::~ConfigItemWidget() = default;

void ConfigItemWidget::setValue(QString value)
{
    ui.configValue->setText(value);
    // Comes after setText, so a change signal raised by the new text cannot leave the row marked.
    setValueChanged(false);
}

void ConfigItemWidget::setValue(unsigned int value)
{
    setValue(ConfigText::value(value));
}

quint32 ConfigItemWidget::getValue()
{
    return ConfigText::parseValue(ui.configValue->text());
}

// A write checks each listed row with this before the other overload supplies the numbers.
quint32 ConfigItemWidget::getValue(bool* ok)
{
    return ConfigText::parseValueStrict(ui.configValue->text(), ok);
}

void ConfigItemWidget::setValueChanged(bool changed)
{
    valueChanged = changed;
    ui.configValue->setStyleSheet(changed ? QString::fromLatin1(editedStyle) : QString());
    // Dark text on amber: a dark palette's light text could not be read on it.
    QPalette palette;
    // Otherwise the palette stays default-constructed, which restores the application's text
    // colour.
    if (changed)
        palette.setColor(QPalette::Text, Qt::black);
    ui.configValue->setPalette(palette);
}

void ConfigItemWidget::configValueChanged()
{
    setValueChanged(true);
}
