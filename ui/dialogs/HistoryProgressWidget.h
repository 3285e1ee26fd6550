#pragma once

#include <QWidget>

class QProgressBar;

// Progress of the download of the whole history.
class HistoryProgressWidget : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryProgressWidget(QWidget* parent = nullptr);

signals:
    void started();
    void stopped();

public slots:
    void setProgress(int maximum, int p);
    void setFinished();

private:
    QProgressBar* progressBar;
};
