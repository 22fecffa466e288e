#ifndef CONFIGITEMWIDGET_H
#define CONFIGITEMWIDGET_H

#include "ui_ConfigItemWidget.h"

#include <QString>
#include <QWidget>

// One row of the configuration list: a name label and an editable value that
// turns amber once the user edits it, until the program sets a value again.
class ConfigItemWidget : public QWidget {
    Q_OBJECT

public:
    explicit ConfigItemWidget(QWidget* parent);
    ~ConfigItemWidget() override;

    void setValue(QString value);
    void setValue(unsigned int value);
    quint32 getValue();
    // The value under the rule tqnctl applies; ok is false when the text breaks it.
    quint32 getValue(bool* ok);
    void setValueChanged(bool changed);

public slots:
    void configValueChanged();

private:
    bool valueChanged;

public:
    // Public so that the window can label the row and tests can type into it.
    Ui_configItem ui;
};

#endif // CONFIGITEMWIDGET_H
