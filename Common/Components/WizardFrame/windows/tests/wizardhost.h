// A host dialog with three pages on a wizard frame, logging every event the frame raises.
#pragma once

#include "Common/Components/WizardFrame/cwizardutilities.h"
#include "Common/Components/WizardFrame/windows/wizardmanager.h"
#include "platform/widgetry/windows/twipform.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

// Gives a test a dialog with a wizard frame inside and three pages, ids 1 to 3, each known to the
// frame twice: as a window through AddPage and as a record in the page order. The handlers
// connected in the constructor turn the frame's signals into lines of log, so a test drives the
// buttons and then compares the order of events. Call start() before driving the frame, as it
// picks the first record and gives the dialog its size.
struct WizardHost {
    QDialog dialog;
    WizardManager* wizard = nullptr;
    QWidget* pages[3] = {};
    QLineEdit* edits[3] = {};
    QStringList log;
    // Works once: the SavePage handler clears it as it cancels, so the next move goes through.
    bool cancelNextSave = false;
    std::function<void()> onLoad;   // runs inside LoadPage after logging
    QList<bool> finished;

    explicit WizardHost(bool addPages = true)
    {
        dialog.setObjectName(QStringLiteral("frmHost"));
        wizard = new WizardManager(&dialog);
        wizard->InitProperties();
        const char* names[3] = {"A", "B", "C"};
        for (int i = 0; i < 3; ++i) {
            // Pages begin as children of the dialog, so that is the parent the frame must give
            // them back to.
            pages[i] = new QWidget(&dialog);
            pages[i]->setObjectName(QStringLiteral("page%1").arg(QLatin1String(names[i])));
            auto* layout = new QVBoxLayout(pages[i]);
            layout->addWidget(new QLabel(QStringLiteral("Page %1").arg(QLatin1String(names[i])), pages[i]));
            edits[i] = new QLineEdit(pages[i]);
            layout->addWidget(edits[i]);
            // 320 x 160 pixels at the design font, in twips at the page's font as the wizard's pages are.
            pages[i]->setGeometry(QRect(QPoint(10, 10), Twips::Scale(pages[i]->font()).size(QSize(4800, 2400))));
            pages[i]->hide();
            if (addPages) {
                wizard->AddPage(i + 1, pages[i]);
                // Ids count from 1 and user data from 0, so page B is id 2 with data 1.
                wizard->GetLastPage()->InsertPage(
                    Before, CWizardUtilities::MakeWizardPage(i + 1, QStringLiteral("Page %1").arg(QLatin1String(names[i])),
                                                             QStringLiteral("Sub %1").arg(QLatin1String(names[i])), DataValue(i)));
            }
        }
        // Raised before the frame moves on, so the id logged is the page being left: Next on page
        // 1 gives "Save F 1".
        QObject::connect(wizard, &WizardManager::SavePage, [this](qint32 dir, bool& cancel) {
            log << QStringLiteral("Save %1 %2").arg(dir == Forward ? "F" : "B").arg(wizard->CurrentPage()->PageID());
            if (cancelNextSave) {
                cancel = true;
                cancelNextSave = false;
            }
        });
        // The record has changed here but the step has not: going from page 1 to 2 logs "Load F 2
        // shown=1".
        QObject::connect(wizard, &WizardManager::LoadPage, [this](qint32 dir) {
            log << QStringLiteral("Load %1 %2 shown=%3 header=%4")
                       .arg(dir == Forward ? "F" : "B")
                       .arg(wizard->CurrentPage()->PageID())
                       .arg(wizard->currentStep())
                       .arg(wizard->Headline());
            if (onLoad)
                onLoad();
        });
        QObject::connect(wizard, &WizardManager::WizardFinished, [this](bool save) {
            finished << save;
            log << QStringLiteral("Finished %1 pagesBack=%2 records=%3")
                       .arg(save)
                       .arg(pages[0]->parentWidget() == &dialog && pages[1]->parentWidget() == &dialog &&
                            pages[2]->parentWidget() == &dialog)
                       .arg(wizard->PageOrder()->pages().size());
        });
    }

    // As the setup wizard does: start, then size the window by the frame and show it.
    void start()
    {
        wizard->StartWizard(1);
        // Same size and position 0, 0 are what the frame looks for on a font change before it
        // resizes its window along.
        dialog.resize(wizard->size());
        wizard->move(0, 0);
        dialog.show();
    }

    QPushButton* button(int i) const { return wizard->navButton(i); }
};
