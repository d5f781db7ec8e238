#pragma once

#include <QDateTime>
#include <QString>

//! What the placeholders of a print text stand for at the moment of printing.
struct PrintTextValues
{
    //! The print scale as typed ("1/500").
    QString printScale;
    //! Window 1's current scale as its viewer writes it ("1:2500").
    QString viewScale;
    //! The window's project file name without folder and extension.
    QString projectName;
    //! The clock: the moment "@DATETIME@" prints.
    QDateTime now;
};

//! A print text after its placeholders, compared without case: a text holding
//! "@DATETIME@" anywhere becomes the moment formatted with the pattern between its
//! first and second ":" (all else of the text is dropped); a text that is exactly
//! "@PRINTSCALE@", "@VIEWSCALE@" or "@PROJECTNAME@" becomes that value; any other text
//! stays as it is.
QString ExpandPrintText( const QString &text, const PrintTextValues &values );

//! moment formatted by a date pattern of the Windows platform: yy/yyyy, m/mm (minutes
//! after h), mmm/mmmm, d/dd, ddd/dddd, h/hh, n/nn, s/ss, z/zzz, am/pm, "/" and quoted
//! literals; names and the separator are Japanese. An empty pattern gives the short
//! date, a blank and the long time ("2022/06/29 9:05:03").
QString FormatDateTime( const QString &pattern, const QDateTime &moment );
