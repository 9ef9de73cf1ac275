// Identifiers of the library's dialog templates and of their controls.
// Control identifiers are per dialog: several dialogs use the same number
// for different controls.
#pragma once

// Dialog templates.
#define IDD_ABOUT 101
#define IDD_TRB620 102  // TRB-620/621/622
#define IDD_TRB630 103
#define IDD_TRB640 105
#define IDD_EXPANSION 107
#define IDD_TRB650 108
#define IDD_TRB660 109
#define IDD_TRB610 110
#define IDD_TRB623 111

// Common to the card dialogs (IDOK 1, IDCANCEL 2 are the system's).
#define IDC_ABOUT 1013

// 102: TRB-620/621/622.
#define IDC_620_OPTIONS 3
#define IDC_620_IRQ 1002
#define IDC_620_SINGLE_ENDED 1004
#define IDC_620_DIFFERENTIAL 1005
#define IDC_620_HELP 1014
#define IDC_620_BASE 1029
#define IDC_620_CLOCK_1MHZ 1030
#define IDC_620_CLOCK_10MHZ 1031
#define IDC_620_DMA1 1032
#define IDC_620_DMA3 1033

// 111: TRB-623.
#define IDC_623_BASE 1059
#define IDC_623_IRQ 1060
#define IDC_623_SINGLE_ENDED 1061
#define IDC_623_DIFFERENTIAL 1062
#define IDC_623_CLOCK_1MHZ 1063
#define IDC_623_CLOCK_10MHZ 1064
#define IDC_623_DMA1 1065
#define IDC_623_DMA3 1066
#define IDC_623_VOLTAGE 1069
#define IDC_623_HELP 1070
#define IDC_623_REF_INTERNAL 1074
#define IDC_623_REF_EXTERNAL 1075
#define IDC_623_OPTIONS 1076

// 110: TRB-610.
#define IDC_610_BASE 1053
#define IDC_610_SYNC 1054
#define IDC_610_RANGE0 1055
#define IDC_610_RANGE1 1056
#define IDC_610_HELP 1057
#define IDC_610_VREF0 1058
#define IDC_610_VREF1 1059

// 103: TRB-630.
#define IDC_630_HELP 3
#define IDC_630_BASE 1014
#define IDC_630_IRQ 1015
#define IDC_630_PORT_A 1016
#define IDC_630_PORT_B 1017
#define IDC_630_PORT_C_LOW 1018
#define IDC_630_PORT_C_HIGH 1019

// 105: TRB-640.
#define IDC_640_BASE 1021
#define IDC_640_IRQ_PC00 1022
#define IDC_640_HELP 1023
#define IDC_640_PORT_A0 1024
#define IDC_640_PORT_B0 1025
#define IDC_640_PORT_C0 1026
#define IDC_640_PORT_A1 1027
#define IDC_640_PORT_B1 1028
#define IDC_640_PORT_C1 1029
#define IDC_640_IRQ_PC10 1030

// 108: TRB-650, 109: TRB-660.
#define IDC_650_BASE 1036
#define IDC_650_IRQ 1037
#define IDC_650_HELP 1038
#define IDC_660_BASE 1039
#define IDC_660_IRQ 1040
#define IDC_660_HELP 1041

// 107: expansion boards.
#define IDC_EXP_HELP 1014
#define IDC_EXP_BOARD_TYPE 1034
#define IDC_EXP_CHANNEL 1035
#define IDC_EXP_CJC 1042
#define IDC_EXP_GAIN 1043
#define IDC_EXP_ADD 1044
#define IDC_EXP_DELETE 1045
#define IDC_EXP_LINES 1047
#define IDC_EXP_BOARD_COUNT 1052
