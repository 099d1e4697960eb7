#include "vm/home/home_sort_view_model.h"

HomeSortViewModel::HomeSortViewModel(QObject *parent) : QObject(parent) {}
