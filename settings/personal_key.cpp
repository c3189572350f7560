#include "settings/personal_key.h"

#include "settings/new_id.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

namespace qb {

void CreatePersonalKeyIfMissing(Context& ctx) {
  if (!IsUnset(ctx.Settings.PKEY)) return;
  NEWID id(ctx.services.guids);
  id.Generate();
  ctx.Settings.PKEY = id.Value();
  WriteSetting(ctx, keys::kPKEY, ctx.Settings.PKEY).Ignore();
}

}  // namespace qb
