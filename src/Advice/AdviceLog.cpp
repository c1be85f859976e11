#include "Advice/AdviceLog.h"

Q_LOGGING_CATEGORY(lcAdvice, "velt.advice")
