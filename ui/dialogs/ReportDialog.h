#pragma once

#include <QCoreApplication>
#include <QDialog>

class QPlainTextEdit;

// A free text describing a problem, for a bug report.
class ReportDialog : public QDialog
{
    Q_DECLARE_TR_FUNCTIONS(ReportDialog)
public:
    explicit ReportDialog(QWidget* parent = nullptr);

    QString getText() const;
    QPlainTextEdit* editor() const { return reportEdit; }

private:
    QPlainTextEdit* reportEdit;
};
