#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// How far the local history has caught up with the server's while all
// history downloads: a text, a bar and Cancel, or the finished (or failed)
// text and OK.
class HistoryProgressWidget : public QWidget
{
    Q_OBJECT
public:
    explicit HistoryProgressWidget(QWidget* parent = nullptr);

signals:
    void started();
    void stopped();

public slots:
    // A new sync was asked: the waiting look until the counts come.
    void setWaiting();
    // unreadable: the messages held that this device cannot read, said when there are any.
    void setFinished(int unreadable = 0);
    // The sync did not happen: why, and OK.
    void setFailed(const QString& reason);
    void setMaximum(int maximum);
    void setProgress(int maximum, int p);
    void addToProgress(int p);

protected:
    // Escape answers as the button shown: Cancel while downloading, else OK.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* statusLabel;
    QProgressBar* progressBar;
    QPushButton* okButton;
    QPushButton* cancelButton;
};
