// The audio format chooser's logic: the lists of types, rates, bit rates and WMA profiles, the
// preset from an existing format and the new format built from the selections.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class IAudioFormat;

class FormatChooserModel : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString text;
        int value = 0;
    };
    // A list and its selection (-1: none).
    struct List {
        QList<Item> items;
        int selected = -1;
        int value() const { return selected >= 0 && selected < items.size() ? items.at(selected).value : -1; }
        int indexOfValue(int value) const;   // -1 when no entry carries it
        bool hasSelection() const { return selected >= 0 && selected < items.size(); }
    };
    enum Page { PageNone = 0, PageWav = 1, PageWma = 2, PageMp2 = 3, PageMp3 = 4 };

    explicit FormatChooserModel(QObject* parent = nullptr);
    ~FormatChooserModel() override;

    bool AllowMP3 = false;
    bool AllowWMA = false;
    // The WMA profile file; the program's own when empty.
    QString profileFile;

    // Builds every list; "None" is selected.
    void load();
    void SetInitialFormat(const IAudioFormat* format);
    // A new object from the selections (each read gives a new one).
    std::shared_ptr<IAudioFormat> Format() const;

    // OK may be pressed: the type list and every list of the shown page have a selection.
    bool okEnabled() const;
    // Empty when the chosen format can be written; else the reason, and OK must refuse it.
    QString refusal() const;

    void selectType(int index);
    void selectWmaProfile(int index);
    Page page() const { return m_page; }
    QString tabCaption() const;
    QString wmaDescription() const { return m_wmaDescription; }

    List types;
    List acmFormats;
    List wavRates;
    List mp2Rates;
    List mp2BitRates;
    List mp3Rates;
    List mp3BitRates;
    List wmaProfiles;
    bool wavStereo = false;
    bool mp2Stereo = false;
    bool mp3Stereo = false;

    static const QList<int>& sampleRates();
    static const QList<int>& bitRates();
    // "Audio for " removed, then proper case.
    static QString tidyProfileName(const QString& name);

signals:
    void changed();   // a selection or page changed

private:
    void fillWmaProfiles();
    QString resolvedProfileFile() const;

    Page m_page = PageNone;
    QString m_wmaDescription = QStringLiteral(" ");
};
