#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Names the program and its version; shown modally from the main window.
class TfmAbout : public QDialog {
    Q_OBJECT

public:
    explicit TfmAbout(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    QLabel* RTFLabel1 = nullptr;
    QLabel* laProgramName = nullptr;
    QLabel* laProgramVersion = nullptr;
    QPushButton* btOK = nullptr;
};

// The company name as the banner shows it: bold, 16 point, the first letter of each word in red.
QString companyBannerHtml(const QString& company);
