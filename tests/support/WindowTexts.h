#pragma once

// Every text a window shows or gives a screen reader, for tests that look for what must never be
// there (a secret): of each widget, its text, title, tooltip, status tip, "What's This", accessible
// name and description, and what its accessible interface tells (name, description, value, help);
// the texts and tips of its actions (the menus' items); and the cells of its item views as shown
// and as tooltips. Each text once, as "objectName: text".
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QMenu>
#include <QSet>
#include <QStringList>
#include <QWidget>

namespace mstest {

inline QStringList windowTexts(const QList<QWidget*>& windows)
{
    QStringList texts;
    QSet<QString> seen;
    const auto note = [&texts, &seen](const QObject* where, const QString& text) {
        const QString line = where->objectName() + QStringLiteral(": ") + text;
        if (!text.isEmpty() && !seen.contains(line)) {
            seen.insert(line);
            texts << line;
        }
    };
    for (QWidget* window : windows) {
        QList<QWidget*> widgets = window->findChildren<QWidget*>();
        widgets.prepend(window);
        for (QWidget* widget : widgets) {
            for (const char* property : {"text", "title", "plainText"})
                note(widget, widget->property(property).toString());
            for (const QString& text : {widget->windowTitle(), widget->toolTip(), widget->statusTip(),
                                        widget->whatsThis(), widget->accessibleName(), widget->accessibleDescription()})
                note(widget, text);
            if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget))
                for (const QAccessible::Text kind :
                     {QAccessible::Name, QAccessible::Description, QAccessible::Value, QAccessible::Help})
                    note(widget, iface->text(kind));
            for (const QAction* action : widget->actions())
                for (const QString& text :
                     {action->text(), action->toolTip(), action->statusTip(), action->whatsThis()})
                    note(widget, text);
            if (const auto* view = qobject_cast<QAbstractItemView*>(widget); view && view->model()) {
                const QAbstractItemModel* model = view->model();
                for (int row = 0; row < model->rowCount(); ++row)
                    for (int column = 0; column < model->columnCount(); ++column)
                        for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)})
                            note(widget, model->index(row, column).data(role).toString());
            }
        }
    }
    return texts;
}

} // namespace mstest
