/*
 * Makes and stores a personal key, judging by the loaded value alone, so the stored key has to be
 * loaded beforehand.
 */
#include "settings/personal_key.h"

#include "settings/new_id.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

namespace qb {

void CreatePersonalKeyIfMissing(Context& ctx) {
  if (!IsUnset(ctx.Settings.personal_key)) return;
  NEWID id(ctx.services.guids);
  id.Generate();
  ctx.Settings.personal_key = id.Value();
  WriteSetting(ctx, keys::kPersonalKey, ctx.Settings.personal_key).Ignore();
}

}  // namespace qb
