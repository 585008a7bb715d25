import QtQuick
import Ondrel

// The placeholder of a title and a subtitle not known yet: two rounded bars.
Column {
    spacing: 6
    Rectangle { width: 200; height: 18; radius: 6; color: Theme.outline }
    Rectangle { width: 140; height: 14; radius: 6; color: Theme.outline }
}
