/*
 * Builds a fixed-size modal About dialog: a rich-text banner of the company name, the product name
 * and the file version above a centred OK button. The constructor creates the widgets with
 * placeholder texts and stacks them in a vertical layout. On every show, showEvent runs FormShow
 * first, which writes the real texts and then fixes the dialog's size from the laid-out result.
 */
#include "windows/about_form.h"

#include "version.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// The client area it was laid out for; larger fonts make it grow.
constexpr QSize kClientSize(240, 97);
} // namespace

// Splitting with SkipEmptyParts drops runs of spaces, so "Big  Stage" gives the two words "Big"
// and "Stage", shown as a red "B" plus "ig" and a red "S" plus "tage".
QString companyBannerHtml(const QString& company)
{
    QStringList words;
    for (const QString& word : company.split(u' ', Qt::SkipEmptyParts)) {
        // Both pieces are HTML-escaped, so a name holding characters such as < or & shows them as
        // written instead of breaking the markup.
        words << QStringLiteral("<span style=\"color:red\">%1</span>%2")
                     .arg(word.left(1).toHtmlEscaped(), word.mid(1).toHtmlEscaped());
    }
    // The words are joined again with single spaces inside one bold 16 point span.
    return QStringLiteral("<span style=\"font-size:16pt; font-weight:bold\">%1</span>").arg(words.join(u' '));
}

TfmAbout::TfmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("fmAbout"));
    setWindowTitle(QStringLiteral("About"));

    RTFLabel1 = new QLabel(companyBannerHtml(QStringLiteral(ORVEL_COMPANY)), this);
    RTFLabel1->setObjectName(QStringLiteral("RTFLabel1"));
    RTFLabel1->setTextFormat(Qt::RichText);
    RTFLabel1->setAlignment(Qt::AlignCenter);
    // The label's text is markup, so the plain company name is given as its accessible name.
    RTFLabel1->setAccessibleName(QStringLiteral(ORVEL_COMPANY));

    laProgramName = new QLabel(QStringLiteral("Program Name"), this);
    laProgramName->setObjectName(QStringLiteral("laProgramName"));
    laProgramName->setAlignment(Qt::AlignCenter);
    laProgramVersion = new QLabel(QStringLiteral("Program Version"), this);
    laProgramVersion->setObjectName(QStringLiteral("laProgramVersion"));
    laProgramVersion->setAlignment(Qt::AlignCenter);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // btOK is the button box's own OK button; the box owns it.
    btOK = buttons->button(QDialogButtonBox::Ok);
    btOK->setObjectName(QStringLiteral("btOK"));
    buttons->setCenterButtons(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(RTFLabel1);
    layout->addWidget(laProgramName);
    layout->addWidget(laProgramVersion);
    layout->addWidget(buttons);
}

void TfmAbout::showEvent(QShowEvent* event)
{
    // The texts and size are set before the base class shows the dialog, so it never appears with
    // the placeholder texts.
    FormShow();
    QDialog::showEvent(event);
}

void TfmAbout::FormShow()
{
    laProgramName->setText(QStringLiteral(ORVEL_PRODUCT));
    laProgramVersion->setText(QStringLiteral("Version ") + QStringLiteral(ORVEL_FILE_VERSION));
    // A fixed frame, but never smaller than its texts need with the desktop's fonts and scale.
    layout()->activate();
    // expandedTo takes the larger value in each dimension: a hint of 300 by 90 gives 300 by 97.
    setFixedSize(kClientSize.expandedTo(sizeHint()));
}
